// Stress test of the worker pool and the three parallel maps.
//
//   cmake -S core -B build/core-tsan -DTARVIX_SANITIZE=thread && cmake --build build/core-tsan -j8
//   build/core-tsan/pool_stress_test                          # worker counts 1, 2, 3, 8 and 64
//   TARVIX_NUM_THREADS=8 build/core-tsan/pool_stress_test     # one worker count, in this process
//
// The worker count is read once per process, so without TARVIX_NUM_THREADS the program checks the
// environment parsing, then forks one child per worker count (each sets TARVIX_NUM_THREADS before
// its first parallel call) and one child whose worker stack cannot be allocated. Exit status 0
// means every case passed. Fault reports on stderr come from the deliberately faulting elements.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pool/placement.hpp"
#include "tarvix/env_config.hpp"
#include "tarvix/fault.hpp"
#include "tarvix/parallel.hpp"

#if defined(__SANITIZE_THREAD__)
// The fork case starts a pool in a child of a process that already has one.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "die_after_fork=0:halt_on_error=1";
}
#endif

namespace {

using tarvix::InternalFault;

tarvix::DoubleRun run_of(const std::vector<double>& x) { return {x.data(), x.size()}; }

std::string failure_context;

#define CHECK(cond)                                                                               \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            std::fprintf(stderr, "pool_stress_test: FAILED %s:%d: %s [%s]\n", __FILE__, __LINE__, \
                         #cond, failure_context.c_str());                                         \
            std::exit(1);                                                                         \
        }                                                                                         \
    } while (0)

void set_context(std::string text) { failure_context = std::move(text); }

// Runs `call`, which must fault; returns the fault.
template <class Call>
InternalFault expect_fault(Call&& call) {
    try {
        call();
    } catch (const InternalFault& fault) {
        return fault;
    }
    CHECK(!"expected an internal fault");
    std::abort();
}

std::size_t thread_count() {
    std::size_t count = 0;
    DIR* dir = opendir("/proc/self/task");
    CHECK(dir != nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// Captures what the calling process writes to stderr while `call` runs.
template <class Call>
std::string capture_stderr(Call&& call) {
    char path[] = "/tmp/pool_stress_stderr_XXXXXX";
    const int file = mkstemp(path);
    CHECK(file >= 0);
    unlink(path);
    const int saved = dup(2);
    dup2(file, 2);
    call();
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buffer[4096];
    lseek(file, 0, SEEK_SET);
    for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(file);
    return text;
}

std::size_t count_reports(const std::string& text) {
    std::size_t count = 0;
    for (auto at = text.find("hit an internal fault"); at != std::string::npos;
         at = text.find("hit an internal fault", at + 1)) {
        ++count;
    }
    return count;
}

double range_value(std::size_t i) { return static_cast<double>(i) * 0.25 - 7.0; }
double slice_value(double v) { return v * v - 1.0; }

// Runs units [0, count) through the pool as a job whose learnt cost per unit is `unit_ns`, so
// that where it starts is the pool's decision for that cost, whatever earlier calls measured.
// The maps run most jobs of the cheap elements here in the calling thread; a `dear` job goes to
// the workers, split as finely as they take it.
template <class Unit>
void run_with_cost(std::size_t count, double unit_ns, Unit&& unit) {
    tarvix::detail::UnitCost cost{unit_ns};
    auto body = [&unit](std::size_t begin, std::size_t end) -> std::size_t {
        for (std::size_t i = begin; i < end; ++i) unit(i);
        return end - begin;
    };
    tarvix::detail::run_on_pool(count, &tarvix::detail::invoke_body<decltype(body)>, &body, cost);
}

constexpr double dear = 1e9;

// ---------------------------------------------------------------------------------------------
// Environment parsing (pure functions, no pool).

void test_env_parsing() {
    struct CountCase {
        const char* text;
        bool valid;
        std::uint64_t value;
    };
    const CountCase counts[] = {
        {"0", true, 0},
        {"8", true, 8},
        {"+8", true, 8},
        {"08", true, 8},
        {"18446744073709551615", true, 18446744073709551615ULL},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {nullptr, false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"++8", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {" 8", false, 0},
        {"8 ", false, 0},
        {" ", false, 0},
        {"eight", false, 0},
        {"8x", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : counts) {
        set_context(std::string("parse_count(") + (c.text ? c.text : "null") + ")");
        const auto got = tarvix::parse_count(c.text);
        CHECK(got.has_value() == c.valid);
        if (c.valid) CHECK(*got == c.value);
    }

    struct WorkerCase {
        const char* threads;
        const char* cpus;
        std::size_t online;
        std::size_t expected;
    };
    const WorkerCase workers[] = {
        {"8", nullptr, 4, 8},
        {"+8", "3", 4, 8},
        {"0", "3", 4, 4},  // a valid 0 means online processors; the fallback is not asked
        {"1", nullptr, 4, 1},
        {nullptr, nullptr, 4, 4},
        {nullptr, nullptr, 0, 1},  // the system could not tell
        {"", "3", 4, 3},
        {"-1", "3", 4, 3},
        {"eight", "3", 4, 3},
        {"8 ", "3", 4, 3},
        {"+", "3", 4, 3},
        {"18446744073709551616", "3", 4, 3},
        {nullptr, "0", 4, 4},
        {nullptr, "-2", 4, 4},
        {nullptr, "", 4, 4},
        {"100000", nullptr, 4, 65535},
        {"65535", nullptr, 4, 65535},
        {"65536", nullptr, 4, 65535},
        {"18446744073709551615", nullptr, 4, 65535},
        {nullptr, "100000", 4, 65535},
        {nullptr, nullptr, 70000, 65535},
    };
    for (const auto& c : workers) {
        set_context(std::string("resolve_worker_count(") + (c.threads ? c.threads : "null") + ", " +
                    (c.cpus ? c.cpus : "null") + ", " + std::to_string(c.online) + ")");
        CHECK(tarvix::resolve_worker_count(c.threads, c.cpus, c.online) == c.expected);
    }

    set_context("resolve_stack_size");
    CHECK(tarvix::resolve_stack_size(nullptr) == std::size_t{2} << 20);
    CHECK(tarvix::resolve_stack_size("") == std::size_t{2} << 20);
    CHECK(tarvix::resolve_stack_size("1 MiB") == std::size_t{2} << 20);
    CHECK(tarvix::resolve_stack_size("+1048576") == 1048576);
    // Requests below what the pool needs are raised; the floor itself and above are kept.
    constexpr std::size_t floor = tarvix::min_worker_stack_size;
    for (const char* small : {"0", "1", "4097", "16384"}) {
        CHECK(tarvix::resolve_stack_size(small) == floor);
    }
    CHECK(tarvix::resolve_stack_size(std::to_string(floor - 1).c_str()) == floor);
    CHECK(tarvix::resolve_stack_size(std::to_string(floor).c_str()) == floor);
    CHECK(tarvix::resolve_stack_size(std::to_string(floor + 1).c_str()) == floor + 1);
    CHECK(tarvix::resolve_stack_size("999999999999999999") == 999999999999999999ULL);
    set_context("online_processors");
    CHECK(tarvix::online_processors() >= 1);
}

// ---------------------------------------------------------------------------------------------
// Cases run in a process with a given worker count.

// Must run first in its process: nothing has created the pool yet.
void test_pool_creation(std::size_t workers) {
    set_context("pool creation");
    const std::size_t before = thread_count();
    std::vector<double> out(10);
    bool ran = false;
    const auto fault = expect_fault([&] {
        tarvix::parallel_for_chunks(out, 0, [&](std::size_t, std::span<double>) { ran = true; });
    });
    CHECK(fault.message() == "chunk_size must not be zero");
    CHECK(!ran);
    CHECK(thread_count() == before);  // the pool was not asked for
    // An empty input creates the pool, with every worker started at once.
    const auto empty = tarvix::parallel_map_range(0, [](std::size_t) -> double {
        CHECK(!"no element of an empty input is evaluated");
        return 0;
    });
    CHECK(empty.size() == 0);
    const std::size_t after = thread_count();
#if defined(__SANITIZE_THREAD__)
    // The sanitizer starts a background thread of its own with the first thread.
    CHECK(after == before + workers || after == before + workers + 1);
#else
    CHECK(after == before + workers);
#endif
}

void test_random_jobs(std::mt19937_64& rng) {
    std::vector<std::size_t> sizes = {0,   1,    2,    3,    4,     5,     7,     8,
                                      9,   15,   16,   17,   31,    63,    64,    65,
                                      127, 1000, 1023, 4097, 65535, 99999, 100000};
    std::uniform_int_distribution<std::size_t> any(0, 100000), small(0, 300);
    for (int i = 0; i < 60; ++i) sizes.push_back(i % 2 ? any(rng) : small(rng));
    std::uniform_real_distribution<double> value(-1e3, 1e3);

    for (const std::size_t n : sizes) {
        set_context("parallel_map_range n=" + std::to_string(n));
        const auto range = tarvix::parallel_map_range(n, range_value);
        CHECK(range.size() == n);
        for (std::size_t i = 0; i < n; ++i) CHECK(range.data()[i] == range_value(i));

        set_context("parallel_map_slice n=" + std::to_string(n));
        std::vector<double> x(n);
        for (auto& v : x) v = value(rng);
        const auto slice = tarvix::parallel_map_slice(run_of(x), slice_value);
        CHECK(slice.size() == n);
        for (std::size_t i = 0; i < n; ++i) CHECK(slice.data()[i] == slice_value(x[i]));

        set_context("parallel_map_blocks n=" + std::to_string(n));
        std::vector<int> block_writes(n, 0);
        const auto blocks =
            tarvix::parallel_map_blocks(n, [&](std::size_t begin, std::size_t end, double* out) {
                CHECK(begin < end && end <= n);
                for (std::size_t i = begin; i < end; ++i) {
                    ++block_writes[i];
                    out[i - begin] = range_value(i);
                }
            });
        CHECK(blocks.size() == n);
        for (std::size_t i = 0; i < n; ++i) {
            CHECK(block_writes[i] == 1);
            CHECK(blocks.data()[i] == range_value(i));
        }

        const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 5000)(rng);
        set_context("parallel_for_chunks m=" + std::to_string(n) +
                    " chunk=" + std::to_string(chunk));
        const std::size_t chunks = (n + chunk - 1) / chunk;
        std::vector<double> out(n, -1.0);
        std::vector<int> calls(chunks, 0);
        std::vector<std::size_t> offsets(chunks), lengths(chunks);
        tarvix::parallel_for_chunks(out, chunk, [&](std::size_t k, std::span<double> part) {
            ++calls[k];
            offsets[k] = static_cast<std::size_t>(part.data() - out.data());
            lengths[k] = part.size();
            for (std::size_t j = 0; j < part.size(); ++j)
                part[j] = static_cast<double>(k * chunk + j);
        });
        for (std::size_t k = 0; k < chunks; ++k) {
            CHECK(calls[k] == 1);
            CHECK(offsets[k] == k * chunk);
            CHECK(lengths[k] == std::min(chunk, n - k * chunk));
        }
        for (std::size_t i = 0; i < n; ++i) CHECK(out[i] == static_cast<double>(i));

        set_context("job on the workers n=" + std::to_string(n));
        std::vector<int> runs(n, 0);
        run_with_cost(n, dear, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < n; ++i) CHECK(runs[i] == 1);
    }
}

void test_chunk_layout() {
    struct Case {
        std::size_t m, chunk;
        std::vector<std::size_t> lengths;
    };
    const Case cases[] = {
        {10, 4, {4, 4, 2}},
        {8, 4, {4, 4}},
        {3, 4, {3}},
        {1, 1, {1}},
        {0, 4, {}},
        {0, 1, {}},
        {5, std::numeric_limits<std::size_t>::max(), {5}},
    };
    for (const auto& c : cases) {
        set_context("chunk layout m=" + std::to_string(c.m) + " chunk=" + std::to_string(c.chunk));
        std::vector<double> out(c.m);
        const std::size_t expected = c.lengths.size();
        std::vector<std::size_t> lengths(expected + 1, 0), offsets(expected + 1, 0);
        std::atomic<std::size_t> calls{0};
        tarvix::parallel_for_chunks(out, c.chunk, [&](std::size_t k, std::span<double> part) {
            calls.fetch_add(1);
            if (k < expected) {
                lengths[k] = part.size();
                offsets[k] = static_cast<std::size_t>(part.data() - out.data());
            }
        });
        CHECK(calls.load() == expected);
        std::size_t offset = 0;
        for (std::size_t k = 0; k < expected; ++k) {
            CHECK(lengths[k] == c.lengths[k]);
            CHECK(offsets[k] == offset);
            offset += c.lengths[k];
        }
    }
    set_context("chunk_size 0 with an existing pool");
    std::vector<double> out(10);
    std::atomic<bool> ran{false};
    const auto fault = expect_fault([&] {
        tarvix::parallel_for_chunks(out, 0, [&](std::size_t, std::span<double>) { ran = true; });
    });
    CHECK(fault.message() == "chunk_size must not be zero");
    CHECK(!ran.load());
}

// Where a job runs is decided from its learnt cost and the cost of a wake-up: cheap small jobs in
// the calling thread, dear ones on as many workers as they are worth. The decision is checked
// here; which thread ran a job that started in the calling thread depends on how long it took, so
// only the dear side is checked by thread.
void test_calling_thread(std::size_t workers) {
    struct Case {
        std::size_t count;
        double unit_ns;
        double wake_ns;
        std::size_t workers;
        bool here;
        std::size_t width, grain;  // of a job handed over
    };
    const Case cases[] = {
        {0, 1e9, 1e4, 8, true, 0, 0},  // fewer than two units: always here
        {1, 1e9, 1e4, 8, true, 0, 0},
        {1'000'000, 1e9, 1e4, 1, true, 0, 0},  // one worker: nothing gains from a hand-over
        {2, 0.0, 1e4, 8, true, 0, 0},          // cost not known yet: start here, hand over later
        {1'000'000'000, 0.0, 1e4, 8, true, 0, 0},
        {1000, 20.0, 1e4, 15, true, 0, 0},  // 20 us
        {7999, 20.0, 1e4, 2, true, 0, 0},   // just under two shares of eight wake-ups
        {8000, 20.0, 1e4, 2, false, 2, 1000},
        {10'000, 20.0, 1e4, 15, false, 2, 1000},  // 200 us: two workers, not fifteen
        {10'000, 20.0, 5e4, 15, true, 0, 0},      // the same job when wake-ups are dear
        {1'000'000, 20.0, 1e4, 15, false, 15, 1000},
        {4000, 20.0, 1e3, 8, false, 4, 1000},  // quick wake-ups: shares of 20 us
        {1000, 20.0, 1e3, 8, true, 0, 0},
        {1'000'000, 1e-3, 1e3, 15, true, 0, 0},
        {2, 1e6, 2e5, 8, false, 2, 1},  // slow wake-ups: two 1 ms units still gain
        {2, 1e6, 3e5, 8, true, 0, 0},
        {40, 50'000.0, 1e4, 4, false, 4, 1},
        {2, 1e9, 1e6, 2, false, 2, 1},
    };
    for (const auto& c : cases) {
        set_context("plan_job(" + std::to_string(c.count) + ", " + std::to_string(c.unit_ns) +
                    ", " + std::to_string(c.wake_ns) + ", " + std::to_string(c.workers) + ")");
        const auto plan = tarvix::detail::plan_job(c.count, c.unit_ns, c.wake_ns, c.workers);
        CHECK(plan.in_caller == c.here);
        if (!c.here) CHECK(plan.width == c.width && plan.grain == c.grain);
    }

    const auto caller = std::this_thread::get_id();
    set_context("one element runs in the calling thread");
    std::vector<double> one{0.0};
    std::vector<std::thread::id> ids(3);
    tarvix::parallel_map_range(1, [&](std::size_t) {
        ids[0] = std::this_thread::get_id();
        return 0.0;
    });
    tarvix::parallel_map_slice(run_of(one), [&](double v) {
        ids[1] = std::this_thread::get_id();
        return v;
    });
    tarvix::parallel_for_chunks(
        one, 1, [&](std::size_t, std::span<double>) { ids[2] = std::this_thread::get_id(); });
    for (const auto id : ids) CHECK(id == caller);

    // A dear job is handed over whole: the workers evaluate every unit, the caller none. With
    // one worker the caller runs it. Its last unit takes a while, so that the workers done before
    // it wait for its piece (they spin, then sleep until it is done).
    for (const std::size_t n : {2, 40, 5000}) {
        set_context("dear job on the workers n=" + std::to_string(n));
        std::vector<std::thread::id> on(n);
        run_with_cost(n, dear, [&](std::size_t i) {
            if (i + 1 == n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            on[i] = std::this_thread::get_id();
        });
        for (const auto id : on) CHECK(id != std::thread::id{} && (id == caller) == (workers < 2));
    }
}

void test_faults(std::mt19937_64& rng, std::size_t workers) {
    const long caller_tid = static_cast<long>(gettid());

    // Whatever elements fault and however the job splits, the lowest-index fault is raised.
    std::uniform_int_distribution<std::size_t> size(2, 20000);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = size(rng);
        std::vector<char> faulty(n, 0);
        const std::size_t faults = std::uniform_int_distribution<std::size_t>(1, 4)(rng);
        std::size_t lowest = n;
        for (std::size_t f = 0; f < faults; ++f) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
            faulty[at] = 1;
            lowest = std::min(lowest, at);
        }
        set_context("faulting map n=" + std::to_string(n) + " lowest=" + std::to_string(lowest));
        auto element = [&](std::size_t i) {
            if (faulty[i]) tarvix::raise_fault("boom at " + std::to_string(i));
            return range_value(i);
        };
        const auto fault = expect_fault([&] { tarvix::parallel_map_range(n, element); });
        CHECK(fault.message() == "boom at " + std::to_string(lowest));
        const auto on_workers = expect_fault([&] { run_with_cost(n, dear, element); });
        CHECK(on_workers.message() == "boom at " + std::to_string(lowest));

        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
        const auto slice_fault = expect_fault([&] {
            tarvix::parallel_map_slice(
                run_of(x), [&](double v) { return element(static_cast<std::size_t>(v)); });
        });
        CHECK(slice_fault.message() == "boom at " + std::to_string(lowest));

        const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 700)(rng);
        const auto chunk_fault = expect_fault([&] {
            tarvix::parallel_for_chunks(x, chunk, [&](std::size_t k, std::span<double> part) {
                for (std::size_t j = 0; j < part.size(); ++j) {
                    if (faulty[k * chunk + j]) tarvix::raise_fault("chunk " + std::to_string(k));
                }
            });
        });
        CHECK(chunk_fault.message() == "chunk " + std::to_string(lowest / chunk));

        // The pool is still fine afterwards.
        const auto after = tarvix::parallel_map_range(n, range_value);
        for (std::size_t i = 0; i < n; ++i) CHECK(after.data()[i] == range_value(i));
    }

    // A fault ends its own piece only: later units of that piece are skipped, other pieces run
    // to their end. A job started in the calling thread is one piece until it hands over; a dear
    // job goes to the workers whole and its fault is carried from the worker that raised it.
    struct PieceCase {
        std::size_t n;
        double unit_ns;
        bool dear;
    };
    for (const auto& c :
         {PieceCase{2, 1.0, false}, PieceCase{3, 1.0, false}, PieceCase{100, 1.0, false},
          PieceCase{3, dear, true}, PieceCase{100000, dear, true}}) {
        const bool here = !c.dear || workers < 2;
        set_context("fault ends its piece n=" + std::to_string(c.n) + (here ? " here" : " handed"));
        std::vector<unsigned char> evaluated(c.n, 0);
        const auto fault = expect_fault([&] {
            run_with_cost(c.n, c.unit_ns, [&](std::size_t i) {
                evaluated[i] = 1;
                if (i == 0) tarvix::raise_fault("first");
            });
        });
        CHECK(fault.message() == "first");
        // Unit 0 is the first one a job started here evaluates, before it could hand over.
        CHECK((fault.thread_id() == caller_tid) == here);
        if (here) {
            for (std::size_t i = 1; i < c.n; ++i) CHECK(evaluated[i] == 0);  // one piece, ended
        } else {
            CHECK(evaluated[c.n - 1] == 1);  // the other pieces ran to their end
        }
    }

    // One report per fault: the caller rethrows the carried fault silently. Exceptions of other
    // kinds become faults, reported once where they were caught.
    struct ReportCase {
        const char* name;
        int kind;
        const char* message;
    };
    const ReportCase reports[] = {
        {"fault", 0, "single fault"},
        {"std::runtime_error", 1, "not a fault"},
        {"int", 2, "a parallel task threw an exception of unknown type"},
    };
    for (const auto& c : reports) {
        for (const std::size_t n : {1, 5000}) {
            const std::size_t at = n / 2;
            auto element = [&](std::size_t i) {
                if (i == at) {
                    if (c.kind == 0) tarvix::raise_fault(c.message);
                    if (c.kind == 1) throw std::runtime_error(c.message);
                    throw 42;
                }
                return 0.0;
            };
            for (const bool on_workers : {false, true}) {
                set_context(std::string("one report for a thrown ") + c.name +
                            " n=" + std::to_string(n) + (on_workers ? " on the workers" : ""));
                std::string message;
                const std::string text = capture_stderr([&] {
                    message = expect_fault([&] {
                                  if (on_workers) {
                                      run_with_cost(n, dear, element);
                                  } else {
                                      tarvix::parallel_map_range(n, element);
                                  }
                              }).message();
                });
                CHECK(message == c.message);
                CHECK(count_reports(text) == 1);
            }
        }
    }

    set_context("capacity overflow");
    std::atomic<bool> ran{false};
    const auto overflow = expect_fault([&] {
        tarvix::parallel_map_range(std::size_t{1} << 60, [&](std::size_t) {
            ran = true;
            return 0.0;
        });
    });
    CHECK(overflow.message() == "capacity overflow");
    CHECK(!ran.load());
}

// Several outside threads hand jobs over at once; results are checked here, after they joined.
void test_concurrent_callers(std::mt19937_64& rng) {
    constexpr int callers = 4;
    constexpr int jobs = 25;
    std::vector<std::vector<std::size_t>> sizes(callers);
    for (auto& list : sizes) {
        for (int j = 0; j < jobs; ++j)
            list.push_back(std::uniform_int_distribution<std::size_t>(0, 30000)(rng));
    }
    std::vector<std::vector<tarvix::ResultVector>> results(callers);
    std::vector<std::vector<std::string>> faults(callers);
    std::vector<std::vector<std::vector<double>>> handed(callers);
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        threads.emplace_back([&, t] {
            for (int j = 0; j < jobs; ++j) {
                const std::size_t n = sizes[t][j];
                if (j % 5 == 4 && n > 0) {
                    // Every fifth job faults at its last element.
                    try {
                        tarvix::parallel_map_range(n, [n](std::size_t i) {
                            if (i + 1 == n) tarvix::raise_fault("last " + std::to_string(i));
                            return 0.0;
                        });
                        faults[t].push_back("no fault");
                    } catch (const InternalFault& fault) {
                        faults[t].push_back(fault.message());
                    }
                }
                results[t].push_back(tarvix::parallel_map_range(n, range_value));
                // And one on the workers, which share them with the other callers' jobs.
                std::vector<double> out(n, -1.0);
                run_with_cost(n, dear, [&](std::size_t i) { out[i] = range_value(i); });
                handed[t].push_back(std::move(out));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < callers; ++t) {
        std::size_t fault_index = 0;
        for (int j = 0; j < jobs; ++j) {
            const std::size_t n = sizes[t][j];
            set_context("concurrent caller " + std::to_string(t) + " job " + std::to_string(j));
            if (j % 5 == 4 && n > 0)
                CHECK(faults[t][fault_index++] == "last " + std::to_string(n - 1));
            CHECK(results[t][j].size() == n);
            for (std::size_t i = 0; i < n; ++i) {
                CHECK(results[t][j].data()[i] == range_value(i));
                CHECK(handed[t][j][i] == range_value(i));
            }
        }
    }
}

// A job started from inside an element runs on that worker instead of waiting on itself: a cheap
// one (its map's cost was learnt above) as one piece, a dear one split for others to take.
void test_nested_jobs() {
    set_context("nested jobs");
    std::vector<double> cheap(64), split(64);
    run_with_cost(64, dear, [&](std::size_t i) {
        const auto inner = tarvix::parallel_map_range(100 + i, range_value);
        cheap[i] = std::accumulate(inner.data(), inner.data() + inner.size(), 0.0);
        std::vector<double> dear_inner(100 + i);
        run_with_cost(dear_inner.size(), dear,
                      [&](std::size_t j) { dear_inner[j] = range_value(j); });
        split[i] = std::accumulate(dear_inner.begin(), dear_inner.end(), 0.0);
    });
    for (std::size_t i = 0; i < 64; ++i) {
        double sum = 0;
        for (std::size_t j = 0; j < 100 + i; ++j) sum += range_value(j);
        CHECK(cheap[i] == sum);
        CHECK(split[i] == sum);
    }
}

// The child of a process with a running pool has none of its workers; its first call must make
// a pool of its own and not wait for the parent's.
void test_fork() {
    set_context("fork");
    constexpr std::size_t n = 20000;
    const auto parent = tarvix::parallel_map_range(n, range_value);
    const pid_t child = fork();
    CHECK(child >= 0);
    if (child == 0) {
        alarm(120);
        const auto again = tarvix::parallel_map_range(n, range_value);
        bool same = again.size() == n;
        for (std::size_t i = 0; same && i < n; ++i) same = again.data()[i] == parent.data()[i];
        std::vector<double> out(n);
        tarvix::parallel_for_chunks(out, 7, [](std::size_t, std::span<double> part) {
            for (auto& v : part) v = 1.0;
        });
        same = same && std::all_of(out.begin(), out.end(), [](double v) { return v == 1.0; });
        std::exit(same ? 0 : 1);
    }
    int status = 0;
    CHECK(waitpid(child, &status, 0) == child);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // And the parent's pool still works.
    const auto after = tarvix::parallel_map_range(n, range_value);
    for (std::size_t i = 0; i < n; ++i) CHECK(after.data()[i] == parent.data()[i]);
}

bool same_affinity(const cpu_set_t& expected) {
    cpu_set_t now;
    return sched_getaffinity(0, sizeof now, &now) == 0 && CPU_EQUAL(&now, &expected);
}

// A worker that moves off a shared core narrows its affinity for the move only: whatever the
// system does, its mask afterwards is the one it had, and every worker keeps the process's.
void test_workers_keep_affinity(std::size_t workers) {
    cpu_set_t process;
    CHECK(sched_getaffinity(0, sizeof process, &process) == 0);
    std::thread([&] {
        namespace pool = tarvix::detail::pool;
        std::vector<std::unique_ptr<pool::Worker>> fake;
        for (int i = 0; i < 2; ++i) {
            fake.push_back(std::make_unique<pool::Worker>());
            fake.back()->rng = 0x9e3779b97f4a7c15ULL * (i + 1);
        }
        for (const bool shared : {true, false}) {
            set_context(shared ? "spread_out, core shared" : "spread_out, core alone");
            fake[1]->cpu.store(shared ? sched_getcpu() : -1);
            pool::spread_out(*fake[0], fake);
            CHECK(same_affinity(process));
            CHECK(fake[0]->cpu.load() >= 0);
        }
    }).join();
    if (workers < 2) return;
    set_context("worker affinity after sleeps");
    std::vector<char> kept(4 * workers, 0);
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // long enough to sleep
        run_with_cost(kept.size(), dear, [&](std::size_t i) { kept[i] = same_affinity(process); });
        for (const char k : kept) CHECK(k == 1);
    }
}

void run_suite(std::size_t workers) {
    std::mt19937_64 rng(0x5eed0000 + workers);
    test_pool_creation(workers);
    test_random_jobs(rng);
    test_chunk_layout();
    test_calling_thread(workers);
    test_faults(rng, workers);
    test_concurrent_callers(rng);
    test_nested_jobs();
    test_fork();
    test_workers_keep_affinity(workers);
}

// With a worker stack that cannot be allocated, every call faults and nothing is retried.
void run_failed_creation_case() {
    const std::string prefix = "The global thread pool has not been initialized.";
    const std::size_t before = thread_count();
    for (int call = 0; call < 3; ++call) {
        set_context("failed pool creation, call " + std::to_string(call));
        bool ran = false;
        const auto fault = expect_fault([&] {
            tarvix::parallel_map_range(call == 0 ? 0 : 1, [&](std::size_t) {
                ran = true;
                return 0.0;
            });
        });
        CHECK(fault.message().rfind(prefix, 0) == 0);
        CHECK(fault.message().size() > prefix.size());
        CHECK(!ran);
    }
    std::vector<double> out(4);
    const auto fault = expect_fault(
        [&] { tarvix::parallel_for_chunks(out, 2, [](std::size_t, std::span<double>) {}); });
    CHECK(fault.message().rfind(prefix, 0) == 0);
    std::fprintf(stderr, "pool_stress_test: failed creation says: %s\n", fault.message().c_str());
#if !defined(__SANITIZE_THREAD__)
    CHECK(thread_count() == before);
#else
    (void)before;
#endif
}

// Runs `body` in a child process with the given environment; true if it exited with status 0.
template <class Body>
bool in_child(const char* name, const std::vector<std::pair<const char*, const char*>>& env,
              Body&& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        alarm(900);  // a hang fails the case instead of the whole run
        for (const auto& [key, value] : env) setenv(key, value, 1);
        body();
        std::fflush(nullptr);
        std::exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) {
        std::fprintf(stderr, "pool_stress_test: %s: ok\n", name);
    } else if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "pool_stress_test: %s: FAILED (signal %d)\n", name, WTERMSIG(status));
    } else {
        std::fprintf(stderr, "pool_stress_test: %s: FAILED (exit %d)\n", name, WEXITSTATUS(status));
    }
    return ok;
}

}  // namespace

int main() {
    test_env_parsing();
    if (std::getenv("TARVIX_NUM_THREADS") != nullptr) {
        const std::size_t workers = tarvix::resolve_worker_count(std::getenv("TARVIX_NUM_THREADS"),
                                                                 std::getenv("TARVIX_NUM_CPUS"),
                                                                 tarvix::online_processors());
        run_suite(workers);
        std::fprintf(stderr, "pool_stress_test: %zu workers: ok\n", workers);
        return 0;
    }
    bool ok = true;
    for (const char* count : {"1", "2", "3", "8", "64"}) {
        const std::string name = std::string("TARVIX_NUM_THREADS=") + count;
        ok &= in_child(name.c_str(), {{"TARVIX_NUM_THREADS", count}},
                       [count] { run_suite(std::strtoul(count, nullptr, 10)); });
    }
    ok &= in_child("TARVIX_MIN_STACK=999999999999999999",
                   {{"TARVIX_NUM_THREADS", "4"}, {"TARVIX_MIN_STACK", "999999999999999999"}},
                   run_failed_creation_case);
    std::fprintf(stderr, "pool_stress_test: %s\n", ok ? "all passed" : "FAILED");
    return ok ? 0 : 1;
}
