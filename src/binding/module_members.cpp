#include "binding/module_members.hpp"

#include "binding/py_error.hpp"
#include "binding/py_ref.hpp"
#include "tarvix/fault.hpp"

namespace tarvix::py {
namespace {

Ref module_all_list(PyObject* module) {
    PyObject* found = PyObject_GetAttrString(module, "__all__");
    if (found != nullptr) {
        Ref all = Ref::steal(found);
        if (!PyList_Check(all.get())) {
            throw_error(PyExc_TypeError, "'" + type_qualname(all.get()) +
                                             "' object cannot be converted to 'PyList'");
        }
        return all;
    }
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pending_error();
    PyErr_Clear();
    Ref all = check(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw_pending_error();
    return all;
}

// The name goes into __all__ before the attribute is set, so __all__ keeps the order of adding.
void add_member(PyObject* module, PyObject* name, PyObject* value) {
    {
        Ref all = module_all_list(module);
        if (PyList_Append(all.get(), name) < 0) {
            fault_with_pending_error("could not append __name__ to __all__");
        }
    }
    if (PyObject_SetAttr(module, name, value) < 0) throw_pending_error();
}

}  // namespace

void add_module_function(PyObject* module, const FunctionDef& def) {
    Ref module_name = check(PyModule_GetNameObject(module));
    // The function object points at its method definition for as long as it lives, and
    // functions are never unloaded: the copy is never freed.
    auto* method = new PyMethodDef{def.name, reinterpret_cast<PyCFunction>(def.entry), def.flags,
                                   def.doc.data()};
    Ref function = check(PyCMethod_New(method, module, module_name.get(), nullptr));
    module_name = Ref();
    Ref name = check(PyObject_GetAttrString(function.get(), "__name__"));
    add_member(module, name.get(), function.get());
}

void attach_submodule(PyObject* parent, PyObject* submodule) {
    Ref name = check(PyModule_GetNameObject(submodule));
    add_member(parent, name.get(), submodule);
}

void register_functions(PyObject* module, std::span<const FunctionDef> table) {
    for (const FunctionDef& def : table) add_module_function(module, def);
}

}  // namespace tarvix::py
