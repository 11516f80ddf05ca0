"""Module-level wrappers, the way the README shows them: unlike the compiled functions, whose
__module__ is the bare submodule name, these pickle by reference, so process pools can map them."""

from tarvix_native import meteorology


def dewtemp(tk, rh):
    return meteorology.dewtemp_array(tk, rh)
