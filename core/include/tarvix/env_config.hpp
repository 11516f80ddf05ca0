// Settings of the worker pool taken from the environment. The parsing is kept apart from getenv so
// that every rule can be checked without starting a pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvix {

// The pool never runs more workers than this, whatever the environment asks for.
inline constexpr std::size_t max_worker_count = 65535;
// Stack of a worker thread unless TARVIX_MIN_STACK says otherwise.
inline constexpr std::size_t default_worker_stack_size = std::size_t{2} << 20;
// Smaller requests are raised to this. Measured on x86-64 (AVX-512): a run_piece frame takes
// 288 bytes and a stack holds at most 80 of them (23 KiB, see pool/scheduler.hpp); a fault report
// with a full, demangled backtrace 13 KiB; a first libm call through the lazy binder 3.3 KiB; a
// signal frame 3.4 KiB; thread descriptor and TLS 4.5 KiB. About 47 KiB in all, taken five times.
inline constexpr std::size_t min_worker_stack_size = std::size_t{256} << 10;

// A non-empty run of decimal digits, optionally after a single '+', that fits 64 bits; anything
// else (null, empty, a sign alone, '-', blanks, trailing text, overflow) is no count.
std::optional<std::uint64_t> parse_count(const char* text) noexcept;

// Worker count from the values of TARVIX_NUM_THREADS and the older TARVIX_NUM_CPUS (either may
// be null). The first decides whenever it is a valid count (0 meaning `online`); only when it is
// not does the second, where 0 or an invalid value means `online`. Capped at max_worker_count,
// never below 1.
std::size_t resolve_worker_count(const char* num_threads, const char* num_cpus,
                                 std::size_t online) noexcept;

// Worker stack size from the value of TARVIX_MIN_STACK (may be null): a valid count is taken as
// is but raised to min_worker_stack_size, anything else gives default_worker_stack_size.
std::size_t resolve_stack_size(const char* min_stack) noexcept;

// Processors online; 1 when the system cannot tell.
std::size_t online_processors() noexcept;

struct PoolConfig {
    std::size_t worker_count;
    std::size_t stack_size;
};

// Reads the environment; the pool calls this once per process.
PoolConfig read_pool_config() noexcept;

}  // namespace tarvix
