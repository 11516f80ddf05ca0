#include "binding/borrow_registry.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "binding/numpy_api.hpp"
#include "binding/py_error.hpp"
#include "binding/py_ref.hpp"
#include "tarvix/fault.hpp"

namespace tarvix::py {
namespace {

// A view's identity within its owner: the bytes it spans, its first element and the gcd of its
// strides. Two keys may overlap when their spans intersect and their first elements lie a
// multiple of the gcd of their stride gcds apart.
struct BorrowKey {
    std::uintptr_t begin;
    std::uintptr_t end;  // begin == end: an empty view
    std::uintptr_t data;
    std::intptr_t gcd_strides;

    auto operator<=>(const BorrowKey&) const = default;
};

bool may_overlap(const BorrowKey& a, const BorrowKey& b) {
    if (a.begin >= a.end || b.begin >= b.end) return false;
    if (a.begin >= b.end || b.begin >= a.end) return false;
    const std::intptr_t step = std::gcd(a.gcd_strides, b.gcd_strides);
    const std::intptr_t distance = static_cast<std::intptr_t>(a.data - b.data);
    return step == 0 ? distance == 0 : distance % step == 0;
}

// Per owner: each key with its count of read-only holders, or -1 when held writable. A call
// holds one to four views, so the registry is a few short vectors searched in order; an owner
// left without views frees its slot but keeps the slot's storage, so that the next call
// registers its views without allocating.
struct OwnerViews {
    PyObject* owner = nullptr;  // null: a free slot
    std::vector<std::pair<BorrowKey, std::intptr_t>> views;

    auto find(const BorrowKey& key) {
        return std::find_if(views.begin(), views.end(),
                            [&key](const auto& held) { return held.first == key; });
    }
};

struct Registry {
    std::vector<OwnerViews> owners;

    OwnerViews* find(PyObject* owner) {
        for (OwnerViews& entry : owners) {
            if (entry.owner == owner) return &entry;
        }
        return nullptr;
    }

    OwnerViews& find_or_add(PyObject* owner) {
        if (OwnerViews* entry = find(owner)) return *entry;
        for (OwnerViews& entry : owners) {
            if (entry.owner == nullptr) {
                entry.owner = owner;
                return entry;
            }
        }
        owners.emplace_back().owner = owner;
        return owners.back();
    }
};

const NumpyApi& api() { return load_numpy_api(); }

// The object that owns the memory: follow `base` while it is an array.
PyObject* memory_owner(PyObject* array) {
    const NumpyApi& numpy = api();
    PyObject* owner = array;
    for (PyObject* base = array_fields(owner)->base; base != nullptr;
         base = array_fields(owner)->base) {
        if (!is_array(numpy, base)) return base;
        owner = base;
    }
    return owner;
}

BorrowKey borrow_key(PyObject* array) {
    const PyArrayObject_fields* fields = array_fields(array);
    const auto data = reinterpret_cast<std::uintptr_t>(fields->data);
    std::intptr_t low = 0;
    std::intptr_t high = 0;
    std::intptr_t gcd_strides = 0;
    bool empty = false;
    for (int d = 0; d < fields->nd; ++d) {
        const npy_intp extent = fields->dimensions[d];
        const npy_intp stride = fields->strides[d];
        gcd_strides = std::gcd(gcd_strides, static_cast<std::intptr_t>(stride));
        if (extent == 0) empty = true;
        const std::intptr_t reach = (extent - 1) * stride;
        (reach < 0 ? low : high) += reach;
    }
    if (empty) return {data, data, data, gcd_strides};
    const std::intptr_t size = descr_element_size(api(), fields->descr);
    return {data + low, data + high + size, data, gcd_strides};
}

int acquire_shared(void* state, PyObject* array) {
    OwnerViews& entry = static_cast<Registry*>(state)->find_or_add(memory_owner(array));
    const BorrowKey key = borrow_key(array);
    if (auto found = entry.find(key); found != entry.views.end()) {
        if (found->second < 0) return -1;
        ++found->second;
        return 0;
    }
    for (const auto& [held, count] : entry.views) {
        if (count < 0 && may_overlap(held, key)) return -1;
    }
    entry.views.emplace_back(key, 1);
    return 0;
}

int acquire_exclusive(void* state, PyObject* array) {
    if ((array_fields(array)->flags & NPY_ARRAY_WRITEABLE) == 0) return -2;
    OwnerViews& entry = static_cast<Registry*>(state)->find_or_add(memory_owner(array));
    const BorrowKey key = borrow_key(array);
    for (const auto& [held, count] : entry.views) {
        if (held == key || may_overlap(held, key)) return -1;
    }
    entry.views.emplace_back(key, -1);
    return 0;
}

// Releases one holder of the key whose count has the given sign (+1 read-only, -1 writable);
// a key with no holder left goes, and so does an owner left without keys.
void release_key(void* state, PyObject* array, int sign) {
    OwnerViews* entry = static_cast<Registry*>(state)->find(memory_owner(array));
    if (entry == nullptr) return;
    if (auto found = entry->find(borrow_key(array));
        found != entry->views.end() && (found->second > 0) == (sign > 0)) {
        if (found->second == sign) {
            *found = entry->views.back();
            entry->views.pop_back();
        } else {
            found->second -= sign;
        }
    }
    if (entry->views.empty()) entry->owner = nullptr;
}

void release_shared(void* state, PyObject* array) { release_key(state, array, 1); }
void release_exclusive(void* state, PyObject* array) { release_key(state, array, -1); }

void destroy_capsule(PyObject* capsule) {
    auto* shared =
        static_cast<BorrowCheckingApi*>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
    if (shared == nullptr) {
        PyErr_Clear();
        return;
    }
    delete static_cast<Registry*>(shared->state);
    delete shared;
}

const char* capsule_name(const std::string& module) {
    // Capsules keep a pointer to their name: it must outlive them.
    static const std::string core2 = "numpy._core.multiarray." + std::string(borrow_api_attribute);
    static const std::string core1 = "numpy.core.multiarray." + std::string(borrow_api_attribute);
    return module == "numpy._core.multiarray" ? core2.c_str() : core1.c_str();
}

[[noreturn]] void setup_failed() { fault_with_pending_error("Interal borrow checking API error"); }

Ref create_capsule(const std::string& module_name) {
    auto* shared = new BorrowCheckingApi{
        1, new Registry, &acquire_shared, &acquire_exclusive, &release_shared, &release_exclusive};
    Ref capsule = Ref::steal(PyCapsule_New(shared, capsule_name(module_name), &destroy_capsule));
    if (!capsule) {
        delete static_cast<Registry*>(shared->state);
        delete shared;
        setup_failed();
    }
    return capsule;
}

// Held for the life of the process once set up; with it, a reference to its capsule.
const BorrowCheckingApi* shared_api = nullptr;

const BorrowCheckingApi& registry() {
    if (shared_api != nullptr) return *shared_api;
    const std::string& module_name = api().multiarray_module;
    Ref module = Ref::steal(PyImport_ImportModule(module_name.c_str()));
    if (!module) setup_failed();
    Ref capsule = Ref::steal(PyObject_GetAttrString(module.get(), borrow_api_attribute));
    if (!capsule) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) setup_failed();
        PyErr_Clear();
        capsule = create_capsule(module_name);
        if (PyObject_SetAttrString(module.get(), borrow_api_attribute, capsule.get()) < 0) {
            setup_failed();
        }
    } else if (!PyCapsule_CheckExact(capsule.get()) &&
               !PyType_IsSubtype(Py_TYPE(capsule.get()), &PyCapsule_Type)) {
        PyErr_Format(PyExc_TypeError, "%s is not a capsule", borrow_api_attribute);
        setup_failed();
    }
    auto* shared = static_cast<const BorrowCheckingApi*>(
        PyCapsule_GetPointer(capsule.get(), PyCapsule_GetName(capsule.get())));
    if (shared == nullptr) setup_failed();
    if (shared->version < 1) {
        PyErr_Format(PyExc_ImportError, "borrow checking API version %llu is not supported",
                     static_cast<unsigned long long>(shared->version));
        setup_failed();
    }
    // Setting the attribute may have run Python code that set the registry up first.
    if (shared_api == nullptr) {
        shared_api = shared;
        capsule.release();
    }
    return *shared_api;
}

}  // namespace

void acquire_readonly(PyObject* array) {
    const BorrowCheckingApi& shared = registry();
    switch (const int code = shared.acquire(shared.state, array)) {
        case 0:
            return;
        case -1:
            raise_fault("The array is already borrowed mutably by another extension");
        default:
            raise_fault("Unexpected return code " + std::to_string(code) +
                        " from borrow checking API");
    }
}

void release_readonly(PyObject* array) {
    const BorrowCheckingApi& shared = registry();
    shared.release(shared.state, array);
}

}  // namespace tarvix::py
