/*
 * Turns the raw arguments of a Python fast call into C++ values. parse_call_args puts each
 * borrowed pointer in the slot of its parameter, and the extract functions then convert one object
 * each. Failures leave as C++ exceptions, made either from a message composed here or from the
 * Python error that a C API call left pending. When a conversion throws, wrap_argument_error works
 * the parameter's name into an exact TypeError.
 */
#include "binding/args.hpp"

#include <cstring>
#include <string>

namespace tarvix::py {
namespace {

std::string display_name(const ArgSpec& spec) { return std::string(spec.name) + "()"; }

[[noreturn]] void throw_type_error(const std::string& message) {
    throw_error(PyExc_TypeError, message);
}

// The range form appears only when some parameters are optional: with required 2, count 3 and
// nargs 4 the text reads "takes from 2 to 3 positional arguments but 4 were given".
[[noreturn]] void too_many_positional(const ArgSpec& spec, Py_ssize_t nargs) {
    const char* verb = nargs == 1 ? "was" : "were";
    std::string message = display_name(spec) + " takes ";
    if (spec.required != spec.count) message += "from " + std::to_string(spec.required) + " to ";
    message += std::to_string(spec.count) + " positional arguments but " + std::to_string(nargs) +
               " " + verb + " given";
    throw_type_error(message);
}

[[noreturn]] void keyword_error(const ArgSpec& spec, const char* what, PyObject* keyword) {
    std::string text = PyUnicode_Check(keyword) ? lossy_utf8(keyword) : std::string();
    throw_type_error(display_name(spec) + " " + what + " '" + text + "'");
}

[[noreturn]] void missing_arguments(const ArgSpec& spec, const ArgSlots& slots) {
    std::array<std::string_view, max_params> missing{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < spec.required; ++i) {
        if (slots[i] == nullptr) missing[k++] = spec.params[i];
    }
    std::string message = display_name(spec) + " missing " + std::to_string(k) +
                          " required positional " + (k == 1 ? "argument" : "arguments") + ": ";
    for (std::size_t i = 0; i < k; ++i) {
        // Two names read 'a' and 'b'; three read 'a', 'b', and 'c', where i = 1 takes the plain
        // comma and i = 2 the one with "and".
        if (i > 0) message += k == 2 ? " and " : (i + 1 == k ? ", and " : ", ");
        message += "'";
        message += missing[i];
        message += "'";
    }
    throw_type_error(message);
}

// Index of the parameter named by `keyword`, or count when none matches. A name that cannot be
// read as UTF-8 matches nothing.
std::size_t find_param(const ArgSpec& spec, PyObject* keyword) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_Check(keyword) ? PyUnicode_AsUTF8AndSize(keyword, &size) : nullptr;
    if (utf8 == nullptr) {
        // A lone surrogate leaves a UnicodeEncodeError pending; it is dropped so that the caller
        // can raise its own TypeError about the keyword.
        PyErr_Clear();
        return spec.count;
    }
    const std::string_view name(utf8, std::size_t(size));
    for (std::size_t i = 0; i < spec.count; ++i) {
        if (spec.params[i] == name) return i;
    }
    return spec.count;
}

}  // namespace

ArgSlots parse_call_args(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
    ArgSlots slots{};
    const std::size_t positional = std::size_t(nargs);
    if (positional > spec.count) too_many_positional(spec, nargs);
    for (std::size_t i = 0; i < positional; ++i) slots[i] = args[i];

    const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    // Keyword values follow the positional ones in args, in the order of kwnames: with nargs 2,
    // the value of keyword 0 is args[2].
    for (Py_ssize_t j = 0; j < nkw; ++j) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, j);
        const std::size_t index = find_param(spec, keyword);
        // The no-match value count can equal max_params, so it must be ruled out before index is
        // used on slots.
        if (index == spec.count) keyword_error(spec, "got an unexpected keyword argument", keyword);
        // A filled slot was taken by position or by an earlier keyword: with parameters a and b,
        // the call f(1, a=2) finds slot 0 occupied.
        if (slots[index] != nullptr)
            keyword_error(spec, "got multiple values for argument", keyword);
        slots[index] = args[nargs + j];
    }

    for (std::size_t i = positional; i < spec.required; ++i) {
        if (slots[i] == nullptr) missing_arguments(spec, slots);
    }
    return slots;
}

PythonError wrap_argument_error(std::string_view param, PythonError error) {
    if (error.type() != PyExc_TypeError) return error;
    const std::string message = "argument '" + std::string(param) + "': " + error.text();
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
    if (!text) return take_error();
    Ref cause = error.cause();
    // Without a cause to attach, no exception instance has to be built here.
    if (!cause) return PythonError::lazy(PyExc_TypeError, std::move(text));
    Ref wrapped = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, text.get()));
    if (!wrapped) return take_error();
    // PyException_SetCause steals the reference, hence release().
    PyException_SetCause(wrapped.get(), cause.release());
    return PythonError::raised(std::move(wrapped));
}

double extract_float(PyObject* object) {
    if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
    const double value = PyFloat_AsDouble(object);
    // -1.0 is both a valid result and the error mark, so only a pending exception tells them
    // apart.
    if (value == -1.0 && PyErr_Occurred() != nullptr) throw_pending_error();
    return value;
}

namespace {

// NumPy's boolean scalar, told by its type's module and name (bool_ in NumPy 1, bool in 2).
bool is_numpy_bool(PyTypeObject* type) {
    Ref module =
        Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
    if (!module || !PyUnicode_Check(module.get())) {
        PyErr_Clear();
        return false;
    }
    // The C strings point into buffers owned by their str objects, so module and name must live
    // until the comparison below.
    const char* module_name = PyUnicode_AsUTF8(module.get());
    Ref name = Ref::steal(PyType_GetName(type));
    const char* type_name = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
    if (module_name == nullptr || type_name == nullptr) {
        PyErr_Clear();
        return false;
    }
    return std::strcmp(module_name, "numpy") == 0 &&
           (std::strcmp(type_name, "bool_") == 0 || std::strcmp(type_name, "bool") == 0);
}

}  // namespace

// Truthiness is not enough: an int such as 1 ends in the TypeError at the bottom, as only Python's
// and NumPy's booleans are converted.
bool extract_bool(PyObject* object) {
    if (PyBool_Check(object)) return object == Py_True;
    PyTypeObject* type = Py_TYPE(object);
    if (is_numpy_bool(type)) {
        const auto truth = reinterpret_cast<inquiry>(PyType_GetSlot(type, Py_nb_bool));
        if (truth == nullptr) {
            Ref type_text = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(type)));
            if (!type_text) throw_pending_error();
            throw_type_error("object of type '" + lossy_utf8(type_text.get()) +
                             "' does not define a '__bool__' conversion");
        }
        switch (truth(object)) {
            case 0:
                return false;
            case 1:
                return true;
            default:
                throw_pending_error();
        }
    }
    throw_type_error("'" + type_qualname(object) + "' object cannot be converted to 'PyBool'");
}

std::uint64_t extract_count(PyObject* object) {
    Ref index;
    if (!PyLong_Check(object)) {
        index = check(PyNumber_Index(object));
        object = index.get();
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(object);
    // 2**64 - 1 equals the error mark and is accepted when no exception is pending. A negative or
    // larger int leaves an OverflowError, which wrap_argument_error passes on without the
    // parameter's name.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
        throw_pending_error();
    }
    return value;
}

std::optional<double> extract_optional_float(PyObject* object) {
    if (object == nullptr || object == Py_None) return std::nullopt;
    return extract_float(object);
}

}  // namespace tarvix::py
