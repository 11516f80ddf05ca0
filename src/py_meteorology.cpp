// The meteorology submodule. Its functions arrive with their formulas; until then it presents an
// empty __all__ like a filled submodule presents its function names.
#include "py_error.hpp"
#include "py_ref.hpp"
#include "submodules.hpp"

namespace tarvix::py {

void register_meteorology(PyObject* module) {
    Ref all = check(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw_pending_error();
}

}  // namespace tarvix::py
