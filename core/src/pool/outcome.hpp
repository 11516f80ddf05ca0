// Fault carrying: what a stretch of a job's units gave (write count, fault, time), and how the
// outcomes of neighbouring stretches join so that the lowest-index fault is the one raised.
#pragma once

#include <cxxabi.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "pool/clock.hpp"
#include "pool/job.hpp"
#include "tarvix/fault.hpp"

namespace tarvix::detail::pool {

struct Outcome {
    std::size_t written = 0;
    std::exception_ptr fault;
    std::int64_t busy_ns = 0;  // time spent in the job's own code
};

inline std::exception_ptr fault_from(std::string message) {
    try {
        raise_fault(std::move(message));
    } catch (...) {
        return std::current_exception();
    }
}

// Nothing thrown by a job may leave a piece: faults are carried, anything else becomes one.
inline Outcome run_leaf(const Job& job, std::size_t begin, std::size_t end) {
    Outcome outcome;
    try {
        outcome.written = job.run(job.body, begin, end);
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must keep unwinding
    } catch (const InternalFault&) {
        outcome.fault = std::current_exception();
    } catch (const std::exception& error) {
        outcome.fault = fault_from(error.what());
    } catch (...) {
        outcome.fault = fault_from("a parallel task threw an exception of unknown type");
    }
    return outcome;
}

inline Outcome run_timed_leaf(const Job& job, std::size_t begin, std::size_t end) {
    const auto start = Clock::now();
    Outcome outcome = run_leaf(job, begin, end);
    outcome.busy_ns = since(start);
    return outcome;
}

// Adds the outcome of the units after `lower`'s to it; the lower fault wins.
inline void join(Outcome& lower, Outcome&& higher) {
    lower.written += higher.written;
    lower.busy_ns += higher.busy_ns;
    if (!lower.fault) lower.fault = std::move(higher.fault);
}

}  // namespace tarvix::detail::pool
