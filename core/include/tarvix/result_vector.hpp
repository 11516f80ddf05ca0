// The result vector of an array function: one heap block of doubles, reserved once at its final
// length, filled in place by the workers and then handed to the Python side without a copy.
#pragma once

#include <cstddef>
#include <exception>

namespace tarvix {

// The system refused the buffer of a result vector. Its size comes from the caller's arguments, so
// this is an ordinary error and not a fault. The fault barrier catches it and raises MemoryError
// with what(), "memory allocation of {bytes} bytes failed"; results are therefore allocated in the
// calling thread (inside a parallel task it would become a fault like any other exception).
class AllocationRefused : public std::exception {
  public:
    explicit AllocationRefused(std::size_t bytes) noexcept;

    std::size_t bytes() const noexcept { return bytes_; }
    const char* what() const noexcept override { return message_; }

  private:
    std::size_t bytes_;
    char message_[64];  // not on the heap, which has just failed
};

class ResultVector {
  public:
    // The raw parts of a vector handed over; free them with ResultVector::free_buffer.
    struct Parts {
        double* data;
        std::size_t size;
        std::size_t capacity;
    };

    ResultVector() noexcept;
    // Room for `capacity` doubles and size 0. A capacity of 2^60 or more faults "capacity
    // overflow"; an allocation the system refuses throws AllocationRefused.
    static ResultVector with_capacity(std::size_t capacity);

    ResultVector(ResultVector&& other) noexcept;
    ResultVector& operator=(ResultVector&& other) noexcept;
    ResultVector(const ResultVector&) = delete;
    ResultVector& operator=(const ResultVector&) = delete;
    ~ResultVector();

    // Never null, also for an empty vector.
    double* data() noexcept { return data_; }
    const double* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

    // Sets the length after the reserved room has been written; faults past the capacity.
    void set_size(std::size_t size);

    // Gives up ownership; the vector is empty afterwards.
    Parts release() noexcept;
    static void free_buffer(double* data, std::size_t capacity) noexcept;

  private:
    double* data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tarvix
