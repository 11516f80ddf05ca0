// A read-only run of doubles in memory that the caller keeps valid, at any alignment: NumPy
// accepts unaligned float64 arrays, and they are read in place. Each element is loaded through
// memcpy, which compiles to one plain load and is defined for every address.
#pragma once

#include <cstddef>
#include <cstring>

namespace tarvix {

class DoubleRun {
  public:
    constexpr DoubleRun() noexcept = default;
    DoubleRun(const void* data, std::size_t size) noexcept
        : bytes_(static_cast<const unsigned char*>(data)), size_(size) {}

    std::size_t size() const noexcept { return size_; }

    // Unchecked: callers index within size().
    double operator[](std::size_t i) const noexcept {
        double value;
        std::memcpy(&value, bytes_ + i * sizeof(double), sizeof(double));
        return value;
    }

    // Unchecked, like operator[]: where element i starts, for loads of several elements at once.
    const void* address(std::size_t i) const noexcept { return bytes_ + i * sizeof(double); }

    // Unchecked: the `count` elements from `begin` on.
    DoubleRun subrun(std::size_t begin, std::size_t count) const noexcept {
        return DoubleRun(address(begin), count);
    }

  private:
    const unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tarvix
