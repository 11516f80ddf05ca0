#include "tarvix/result_vector.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "tarvix/checked.hpp"
#include "tarvix/fault.hpp"

namespace tarvix {
namespace {

// The address of every empty vector: never null, never written, never freed.
alignas(double) double empty_slot = 0.0;

// Large results go on huge pages where the system offers them: the workers then fill them
// without thousands of first-touch page faults, which serialise on the address-space lock. They
// come from malloc all the same, so that a buffer freed by an earlier call is reused as it is
// for NumPy's own arrays (below the C library's mmap threshold, up to 32 MiB, memory a process
// has touched once stays mapped); the hint covers the huge pages inside the buffer.
constexpr std::size_t huge_page = std::size_t{2} << 20;

void* allocate(std::size_t bytes) {
    void* data = std::malloc(bytes);
    if (data != nullptr && bytes >= 2 * huge_page) {
        const auto start = reinterpret_cast<std::uintptr_t>(data);
        const std::uintptr_t first = (start + huge_page - 1) / huge_page * huge_page;
        const std::uintptr_t last = (start + bytes) / huge_page * huge_page;
        if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return data;
}

}  // namespace

AllocationRefused::AllocationRefused(std::size_t bytes) noexcept : bytes_(bytes) {
    std::snprintf(message_, sizeof message_, "memory allocation of %zu bytes failed", bytes);
}

ResultVector::ResultVector() noexcept : data_(&empty_slot) {}

ResultVector ResultVector::with_capacity(std::size_t capacity) {
    ResultVector vector;
    if (capacity == 0) return vector;
    const std::size_t bytes = checked_byte_size(capacity, sizeof(double));
    auto* data = static_cast<double*>(allocate(bytes));
    if (data == nullptr) throw AllocationRefused(bytes);
    vector.data_ = data;
    vector.capacity_ = capacity;
    return vector;
}

ResultVector::ResultVector(ResultVector&& other) noexcept
    : data_(std::exchange(other.data_, &empty_slot)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ResultVector& ResultVector::operator=(ResultVector&& other) noexcept {
    if (this != &other) {
        free_buffer(data_, capacity_);
        data_ = std::exchange(other.data_, &empty_slot);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ResultVector::~ResultVector() { free_buffer(data_, capacity_); }

void ResultVector::set_size(std::size_t size) {
    if (size > capacity_) {
        raise_fault("vector length " + std::to_string(size) + " exceeds its capacity " +
                    std::to_string(capacity_));
    }
    size_ = size;
}

ResultVector::Parts ResultVector::release() noexcept {
    Parts parts{data_, size_, capacity_};
    data_ = &empty_slot;
    size_ = 0;
    capacity_ = 0;
    return parts;
}

void ResultVector::free_buffer(double* data, std::size_t capacity) noexcept {
    if (capacity != 0) std::free(data);
}

}  // namespace tarvix
