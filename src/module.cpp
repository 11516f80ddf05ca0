// The module root: its definition, the initialisation entry and the module function that builds
// the three submodules.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "binding/fault_barrier.hpp"
#include "binding/module_members.hpp"
#include "binding/py_error.hpp"
#include "binding/submodules.hpp"

namespace tarvix::py {
namespace {

struct ModuleDefinition {
    PyModuleDef def;  // writable: the interpreter fills in its head at first use
    void (*module_function)(PyObject* module);
    std::atomic<std::int64_t> first_interpreter{-1};
    PyObject* cached = nullptr;  // one strong reference, never released
};

void tarvix_native(PyObject* module);

ModuleDefinition definition{
    {PyModuleDef_HEAD_INIT, "_tarvix_native", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    &tarvix_native,
};

void add_submodule(PyObject* parent, const char* name, void (*register_functions)(PyObject*)) {
    Ref name_object = check(PyUnicode_FromString(name));
    Ref submodule = check(PyModule_NewObject(name_object.get()));
    register_functions(submodule.get());
    attach_submodule(parent, submodule.get());
}

void tarvix_native(PyObject* module) {
    add_submodule(module, "meteorology", &register_meteorology);
    add_submodule(module, "gradient", &register_gradient);
    add_submodule(module, "interpolation", &register_interpolation);
}

Ref create_module_once(ModuleDefinition& md) {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) throw_pending_error();
    std::int64_t expected = -1;
    if (!md.first_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        throw_error(PyExc_ImportError,
                    "tarvix_native does not support sub-interpreters: it can be imported by "
                    "one interpreter per process only");
    }
    if (md.cached != nullptr) return Ref::borrow(md.cached);
    Ref module = check(PyModule_Create2(&md.def, 1013));
    md.module_function(module.get());
    // The module function may have led back here and stored a module first: that one stays.
    if (md.cached == nullptr) md.cached = module.release();
    return Ref::borrow(md.cached);
}

}  // namespace
}  // namespace tarvix::py

PyMODINIT_FUNC PyInit__tarvix_native(void) {
    using namespace tarvix::py;
    return run_in_barrier([](void*) { return create_module_once(definition); }, nullptr);
}
