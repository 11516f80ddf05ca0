/*
 * Finds NumPy's function table at run time and copies the few entries used here into one NumpyApi
 * shared by later calls. The path runs from the version of the imported numpy to the name of its
 * core package, then to the _ARRAY_API capsule of its multiarray module, and last to the table
 * inside. Each call made before the first success resumes from the steps already cached, and the
 * caller must hold the GIL throughout.
 */
#include "binding/numpy_api.hpp"

#include <optional>

#include "binding/py_error.hpp"
#include "binding/py_ref.hpp"

namespace tarvix::py {
namespace {

// Slots of NumPy's C-API table that we call; the table's layout is NumPy's stable ABI.
enum ApiSlot : int {
    slot_array_type = 2,
    slot_descr_from_type = 45,
    slot_new_from_descr = 94,
    slot_equiv_types = 182,
    slot_feature_version = 211,
    slot_set_base_object = 282,
};

// Each step is cached once it succeeded; a failure leaves the step to be retried next call.
std::optional<std::string> core_package;
std::optional<std::string> multiarray_module;
NumpyApi* loaded = nullptr;

// Expects a pending Python error, whose type and text become the cause in the message; checks that
// fail without one therefore set it first.
[[noreturn]] void load_failed() {
    fault_with_pending_error("Failed to access NumPy array API capsule");
}

// The major version picks the package: 2 gives "numpy._core", 1 gives "numpy.core".
std::string find_core_package() {
    Ref numpy = Ref::steal(PyImport_ImportModule("numpy"));
    if (!numpy) load_failed();
    Ref version = Ref::steal(PyObject_GetAttrString(numpy.get(), "__version__"));
    if (!version) load_failed();
    Ref lib = Ref::steal(PyImport_ImportModule("numpy.lib"));
    if (!lib) load_failed();
    Ref numpy_version = Ref::steal(PyObject_GetAttrString(lib.get(), "NumpyVersion"));
    if (!numpy_version) load_failed();
    Ref parsed = Ref::steal(PyObject_CallOneArg(numpy_version.get(), version.get()));
    if (!parsed) load_failed();
    Ref major_object = Ref::steal(PyObject_GetAttrString(parsed.get(), "major"));
    if (!major_object) load_failed();
    const long major = PyLong_AsLong(major_object.get());
    // -1 is also a possible value, so only a pending error marks a failed conversion; a real -1
    // goes on to the range check.
    if (major == -1 && PyErr_Occurred() != nullptr) load_failed();
    if (major < 0 || major > 255) {
        PyErr_Format(PyExc_ValueError, "NumPy major version %ld out of range", major);
        load_failed();
    }
    return major >= 2 ? "numpy._core" : "numpy.core";
}

NumpyApi* load_table(const std::string& module_name) {
    Ref module = Ref::steal(PyImport_ImportModule(module_name.c_str()));
    if (!module) load_failed();
    Ref capsule = Ref::steal(PyObject_GetAttrString(module.get(), "_ARRAY_API"));
    if (!capsule) load_failed();
    if (!PyCapsule_CheckExact(capsule.get()) &&
        !PyType_IsSubtype(Py_TYPE(capsule.get()), &PyCapsule_Type)) {
        PyErr_SetString(PyExc_TypeError, "_ARRAY_API is not a capsule");
        load_failed();
    }
    // The capsule's own name is passed back to it because PyCapsule_GetPointer refuses a name that
    // does not match.
    auto** table =
        static_cast<void**>(PyCapsule_GetPointer(capsule.get(), PyCapsule_GetName(capsule.get())));
    if (table == nullptr) load_failed();

    auto descr_from_type = reinterpret_cast<PyArray_Descr* (*)(int)>(table[slot_descr_from_type]);
    // A new reference that passes to the NumpyApi; load_numpy_api drops it if another table was
    // stored first.
    PyArray_Descr* float64 = descr_from_type(NPY_DOUBLE);
    if (float64 == nullptr) load_failed();
    auto feature_version = reinterpret_cast<unsigned (*)()>(table[slot_feature_version]);
    // The capsule and the descriptor stay referenced for the life of the process.
    capsule.release();
    return new NumpyApi{
        static_cast<PyTypeObject*>(table[slot_array_type]),
        reinterpret_cast<unsigned char (*)(PyArray_Descr*, PyArray_Descr*)>(
            table[slot_equiv_types]),
        reinterpret_cast<PyObject* (*)(PyTypeObject*, PyArray_Descr*, int, const npy_intp*,
                                       const npy_intp*, void*, int, PyObject*)>(
            table[slot_new_from_descr]),
        reinterpret_cast<int (*)(PyArrayObject*, PyObject*)>(table[slot_set_base_object]),
        float64,
        feature_version(),
        module_name,
    };
}

}  // namespace

const NumpyApi& load_numpy_api() {
    if (loaded != nullptr) return *loaded;
    // The imports may run other threads' Python code: the first value stored stays.
    if (!core_package) {
        // Held in a local until the second check, since another thread may fill core_package
        // during the imports.
        std::string found = find_core_package();
        if (!core_package) core_package = std::move(found);
    }
    if (!multiarray_module) multiarray_module = *core_package + ".multiarray";
    NumpyApi* api = load_table(*multiarray_module);
    if (loaded == nullptr) {
        loaded = api;
    } else {
        Py_DECREF(api->float64);
        delete api;
    }
    return *loaded;
}

// The version NumPy reported at run time picks the struct, not the headers compiled against. The
// field elsize has another offset and width in each layout, so the wrong cast would read unrelated
// bytes.
npy_intp descr_element_size(const NumpyApi& api, PyArray_Descr* descr) {
    if (api.feature_version >= NPY_2_0_API_VERSION) {
        return reinterpret_cast<_PyArray_DescrNumPy2*>(descr)->elsize;
    }
    return reinterpret_cast<PyArray_DescrProto*>(descr)->elsize;
}

}  // namespace tarvix::py
