/*
 * Works out the pool's worker count and stack size from environment variables, where text that is
 * not a plain decimal count is treated as unset. Only read_pool_config touches the environment;
 * the resolve functions get the texts as arguments.
 */
#include "tarvix/env_config.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tarvix {

std::optional<std::uint64_t> parse_count(const char* text) noexcept {
    if (text == nullptr) return std::nullopt;
    if (*text == '+') ++text;
    if (*text == '\0') return std::nullopt;
    std::uint64_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(*text - '0');
        // Either step can overflow: for 18446744073709551616 the multiplication still fits, giving
        // 18446744073709551610, and adding the 6 fails.
        if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
            __builtin_add_overflow(value, digit, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::size_t resolve_worker_count(const char* num_threads, const char* num_cpus,
                                 std::size_t online) noexcept {
    std::uint64_t wanted = 0;
    // A readable num_threads wins even when it is 0, so "0" beside a num_cpus of "8" gives the
    // online count, not 8.
    if (const auto threads = parse_count(num_threads)) {
        wanted = *threads;
    } else if (const auto cpus = parse_count(num_cpus)) {
        wanted = *cpus;
    }
    if (wanted == 0) wanted = std::max<std::size_t>(online, 1);
    // The cap is applied in 64 bits, before the value is narrowed to size_t.
    return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, max_worker_count));
}

std::size_t resolve_stack_size(const char* min_stack) noexcept {
    const auto bytes = parse_count(min_stack);
    if (!bytes) return default_worker_stack_size;
    return std::max(static_cast<std::size_t>(*bytes), min_worker_stack_size);
}

std::size_t online_processors() noexcept {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

PoolConfig read_pool_config() noexcept {
    return {resolve_worker_count(std::getenv("TARVIX_NUM_THREADS"), std::getenv("TARVIX_NUM_CPUS"),
                                 online_processors()),
            resolve_stack_size(std::getenv("TARVIX_MIN_STACK"))};
}

}  // namespace tarvix
