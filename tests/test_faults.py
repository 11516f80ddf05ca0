"""Internal faults as Python sees them: InternalFaultException, its report, faults coming back."""

import numpy as np
import pytest

import tarvix_native._tarvix_native as m
from borrow_api import Registry

g = m.gradient


def provoke_fault():
    """A real internal fault: reading an array that another extension holds writable."""
    a = np.zeros(3)
    g.rad_lat_wgs84_array(a)
    registry = Registry()
    assert registry.acquire_mut(a) == 0
    try:
        g.rad_lat_wgs84_array(a)
    except BaseException as error:  # noqa: B036 - the type derives from BaseException only
        return error
    finally:
        registry.release_mut(a)
    raise AssertionError("no fault")


@pytest.fixture(scope="module")
def ife():
    return type(provoke_fault())


def test_exception_type(ife):
    assert ife.__bases__ == (BaseException,)
    assert (ife.__module__, ife.__name__) == ("tarvix_native", "InternalFaultException")
    assert "native code" in ife.__doc__ and "SystemExit" in ife.__doc__
    assert not hasattr(m, "InternalFaultException")
    error = provoke_fault()
    assert type(error) is ife, "every fault raises the same type object"
    assert error.args == (str(error),)
    with pytest.raises(ife):
        try:
            provoke_fault_and_raise()
        except Exception:  # must not catch it
            pytest.fail("an Exception handler caught an internal fault")


def provoke_fault_and_raise():
    raise provoke_fault()


def test_report_goes_to_fd2_and_the_module_stays_usable(capfd):
    error = provoke_fault()
    err = capfd.readouterr().err
    assert "thread '<unnamed>' (" in err and str(error) in err
    assert err.count(str(error)) == 1, "one report per fault"
    assert g.rad_lat_wgs84_array(np.zeros(2)).tolist() == [6378137.0, 6378137.0]


def test_fault_raised_in_python_code_comes_back_as_a_fault(ife, capfd):
    class Resumes:
        def __float__(self):
            raise ife("resumed message")

    with pytest.raises(ife) as caught:
        g.rad_lat_wgs84_scalar(Resumes())
    assert caught.value.args == ("resumed message",)
    err = capfd.readouterr().err
    assert "resumes in native code\nPython stack trace below:\n" in err
    assert "Traceback" in err and "resumed message" in err
    assert "hit an internal fault" not in err, "a resumed fault writes a notice, not a report"


def test_subclass_of_the_fault_type_is_an_ordinary_error(ife, capfd):
    class Derived(ife):
        pass

    class Raises:
        def __float__(self):
            raise Derived("plain")

    with pytest.raises(Derived) as caught:
        g.arc_lon_wgs84_scalar(Raises(), 0.0)
    assert caught.value.args == ("plain",)
    assert capfd.readouterr().err == ""
