// The process-wide registry of array views that native code holds, shared with the other
// native extensions of the process through a capsule attribute of NumPy's multiarray module.
// Read-only views are counted per memory region; a writable view excludes every view that may
// overlap it.
#pragma once

#include <Python.h>

#include <cstdint>

namespace tarvix::py {

// The capsule's content, a C ABI shared with other extensions: fields in this order.
struct BorrowCheckingApi {
    std::uint64_t version;  // 1; a version of 0 is refused
    void* state;
    // 0: registered; -1: conflicts with a view held; -2 (writable only): the array is read-only.
    int (*acquire)(void* state, PyObject* array);
    int (*acquire_mut)(void* state, PyObject* array);
    void (*release)(void* state, PyObject* array);
    void (*release_mut)(void* state, PyObject* array);
};

inline constexpr const char* borrow_api_attribute = "_TARVIX_BORROW_CHECKING_API";

// Registers a read-only view of `array`: faults when another extension holds a writable view
// of overlapping memory, or when the registry cannot be set up ("Interal borrow checking API
// error: ...", retried at the next call).
void acquire_readonly(PyObject* array);
void release_readonly(PyObject* array);

}  // namespace tarvix::py
