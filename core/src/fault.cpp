/*
 * Builds, throws and prints internal faults. raise_fault writes the report before it throws, so a
 * handler need not; raise_unreported_fault leaves that out.
 */
#include "tarvix/fault.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace tarvix {

// The thread id is taken here, so it stays that of the constructing thread wherever the fault is
// caught.
InternalFault::InternalFault(std::string message, std::source_location where)
    : message_(std::move(message)), where_(where), thread_id_(static_cast<long>(gettid())) {}

void raise_fault(std::string message, std::source_location where) {
    InternalFault fault(std::move(message), where);
    write_fault_report(fault);
    throw fault;
}

void raise_unreported_fault(std::string message, std::source_location where) {
    throw InternalFault(std::move(message), where);
}

void write_stderr(std::string_view text) noexcept {
    const int saved_errno = errno;
    while (!text.empty()) {
        // A write may take only part of the text, so the loop sends the rest; an error other than
        // EINTR drops it.
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    errno = saved_errno;
}

void abort_fault_at_boundary(const InternalFault& fault) noexcept {
    std::string text = "tarvix_native: an internal fault (\"";
    text += fault.message();
    text += "\") crossed the module boundary unhandled; aborting\n";
    write_stderr(text);
    std::abort();
}

}  // namespace tarvix
