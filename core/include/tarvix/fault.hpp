// Internal faults: conditions the system does not check as errors (an index past the end, a size
// that cannot be represented, a failed assertion). A fault writes its report at the moment it is
// raised, in the raising thread, and then unwinds to the nearest fault barrier.
#pragma once

#include <cstddef>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace tarvix {

class InternalFault : public std::exception {
  public:
    InternalFault(std::string message, std::source_location where);

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    const std::source_location& where() const noexcept { return where_; }
    // Operating-system id of the thread that raised the fault.
    long thread_id() const noexcept { return thread_id_; }

  private:
    std::string message_;
    std::source_location where_;
    long thread_id_;
};

// Reports the fault on standard error, then throws it. Safe in any thread.
[[noreturn]] void raise_fault(std::string message,
                              std::source_location where = std::source_location::current());

// Throws a fault without a report of its own: used where a notice has already been written
// (a fault that travelled through Python and comes back).
[[noreturn]] void raise_unreported_fault(
    std::string message, std::source_location where = std::source_location::current());

// Writes one fault report to file descriptor 2, whole, under the process-wide report lock.
void write_fault_report(const InternalFault& fault);

// A fault that escaped a fault barrier cannot be raised into Python: say so and abort.
[[noreturn]] void abort_fault_at_boundary(const InternalFault& fault) noexcept;

// The system refused one of the small internal allocations, of `bytes` bytes: report and abort.
// (A refused result vector is an ordinary error instead, see AllocationRefused.)
[[noreturn]] void allocation_failed(std::size_t bytes) noexcept;

// Writes all of `text` to file descriptor 2, retrying short writes.
void write_stderr(std::string_view text) noexcept;

}  // namespace tarvix
