// Hand-over latency of the worker pool: the round trip of a two-element job handed to the workers
// (however cheap, see handed_over), back to back, at intervals and after the pool has been idle
// for a second, next to the wake-up of a plain condition variable;
// jobs of a few expensive elements after idle, which need more than one worker woken promptly;
// and the throughput of many cheap elements, to compare across worker counts.
//
//   cmake -S core -B build/core && cmake --build build/core -j8
//   build/core/pool_handover_bench                        # default worker count
//   TARVIX_NUM_THREADS=2 build/core/pool_handover_bench
//   TARVIX_NUM_THREADS=1 build/core/pool_handover_bench      # the throughput baseline
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "tarvix/env_config.hpp"
#include "tarvix/parallel.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void summary(const char* name, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1,
                                static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
    };
    std::printf("%-38s n=%-6zu median %8.2f us   p99 %8.2f us   max %8.2f us\n", name,
                samples.size(), at(0.5), at(0.99), samples.back());
}

struct Timing {
    double round_trip;  // call to return
    double wake;        // call to the first element starting on a worker
};

// Runs units [0, count) as a job whose learnt cost is so dear that the pool hands it over (with
// two or more workers) however little its units really cost.
template <class Unit>
void handed_over(std::size_t count, Unit&& unit) {
    tarvix::detail::UnitCost dear{1e9};
    auto body = [&unit](std::size_t begin, std::size_t end) -> std::size_t {
        for (std::size_t i = begin; i < end; ++i) unit(i);
        return end - begin;
    };
    tarvix::detail::run_on_pool(count, &tarvix::detail::invoke_body<decltype(body)>, &body, dear);
}

Timing timed_handover() {
    std::atomic<Clock::rep> first{0};
    double v[2] = {0, 0};
    const auto start = Clock::now();
    handed_over(2, [&](std::size_t i) {
        Clock::rep none = 0;
        first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        v[i] = static_cast<double>(i);
    });
    const auto stop = Clock::now();
    if (v[1] != 1.0) std::abort();
    return {micros(stop - start), micros(Clock::time_point(Clock::duration(first.load())) - start)};
}

double handover_once() { return timed_handover().round_trip; }

// Keeps the processor busy for `d`: a sleeping element would free it for the others.
void burn(std::chrono::nanoseconds d) {
    const auto until = Clock::now() + d;
    while (Clock::now() < until) {
    }
}

// Round trip of a job of `count` elements of `each` busy time, after the pool has been idle.
std::vector<double> expensive_after_idle(std::size_t count, std::chrono::microseconds each,
                                         int samples, std::chrono::milliseconds idle) {
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(idle);
        const auto start = Clock::now();
        const auto v = tarvix::parallel_map_range(count, [&](std::size_t k) {
            burn(each);
            return static_cast<double>(k);
        });
        out.push_back(micros(Clock::now() - start));
        if (v.size() != count) std::abort();
    }
    return out;
}

// A cheap element of a few dozen nanoseconds: a chain of dependent multiply-adds.
double cheap_element(std::size_t i) {
    double x = static_cast<double>(i);
    for (int k = 0; k < 32; ++k) x = x * 0.999999 + 0.5;
    return x;
}

// One wake-up of a thread asleep on a condition variable, measured from notify to running.
std::vector<double> condvar_wakes(int count, std::chrono::milliseconds idle) {
    std::mutex lock;
    std::condition_variable wake;
    bool go = false;
    Clock::time_point sent;
    std::atomic<bool> woke{false};
    std::vector<double> samples;
    std::thread sleeper([&] {
        for (int i = 0; i < count; ++i) {
            std::unique_lock guard(lock);
            wake.wait(guard, [&] { return go; });
            go = false;
            samples.push_back(micros(Clock::now() - sent));
            woke.store(true);
        }
    });
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(idle);
        {
            std::lock_guard guard(lock);
            go = true;
            sent = Clock::now();
        }
        wake.notify_one();
        while (!woke.load()) std::this_thread::yield();
        woke.store(false);
    }
    sleeper.join();
    return samples;
}

// The same hand-over done the plain way: the helper and the caller both sleep on condition
// variables, neither spins.
std::vector<double> condvar_round_trips(int count, std::chrono::milliseconds idle) {
    std::mutex lock;
    std::condition_variable to_helper, to_caller;
    int posted = 0, finished = 0;
    double values[2] = {0, 0};
    std::vector<double> samples;
    std::thread helper([&] {
        for (int i = 1; i <= count; ++i) {
            std::unique_lock guard(lock);
            to_helper.wait(guard, [&] { return posted == i; });
            for (int k = 0; k < 2; ++k) values[k] = k;
            finished = i;
            guard.unlock();
            to_caller.notify_one();
        }
    });
    for (int i = 1; i <= count; ++i) {
        std::this_thread::sleep_for(idle);
        const auto start = Clock::now();
        {
            std::lock_guard guard(lock);
            posted = i;
        }
        to_helper.notify_one();
        std::unique_lock guard(lock);
        to_caller.wait(guard, [&] { return finished == i; });
        samples.push_back(micros(Clock::now() - start));
    }
    helper.join();
    return samples;
}

}  // namespace

int main() {
    const auto config = tarvix::read_pool_config();
    std::printf("workers: %zu\n", config.worker_count);
    for (int i = 0; i < 2000; ++i) handover_once();

    std::vector<double> back_to_back;
    for (int i = 0; i < 50000; ++i) back_to_back.push_back(handover_once());
    summary("2-element job, back to back", back_to_back);

    std::vector<double> after_pause;
    for (int i = 0; i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        after_pause.push_back(handover_once());
    }
    summary("2-element job, 50 us apart", after_pause);

    std::vector<double> after_ms;
    for (int i = 0; i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        after_ms.push_back(handover_once());
    }
    summary("2-element job, 2 ms apart", after_ms);

    std::vector<double> after_idle, wake_after_idle;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Timing timing = timed_handover();
        after_idle.push_back(timing.round_trip);
        wake_after_idle.push_back(timing.wake);
    }
    summary("2-element job, after 1 s idle", after_idle);
    summary("  of which call to worker start", wake_after_idle);

    struct Expensive {
        const char* name;
        std::size_t count;
        std::chrono::microseconds each;
    };
    for (const Expensive& e :
         {Expensive{"2 x 1 ms, after 100 ms idle", 2, std::chrono::microseconds(1000)},
          Expensive{"4 x 100 us, after 100 ms idle", 4, std::chrono::microseconds(100)},
          Expensive{"15 x 1 ms, after 100 ms idle", 15, std::chrono::microseconds(1000)}}) {
        summary(e.name, expensive_after_idle(e.count, e.each, 20, std::chrono::milliseconds(100)));
    }

    std::vector<double> throughput;
    constexpr std::size_t cheap_count = 10'000'000;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const auto v = tarvix::parallel_map_range(cheap_count, cheap_element);
        throughput.push_back(micros(Clock::now() - start) * 1000.0 / cheap_count);
        if (v.size() != cheap_count) std::abort();
    }
    std::sort(throughput.begin(), throughput.end());
    std::printf("%-38s n=%-6zu median %8.2f ns per element\n", "10^7 cheap elements",
                throughput.size(), throughput[throughput.size() / 2]);

    summary("plain condvar wake, 2 ms apart", condvar_wakes(500, std::chrono::milliseconds(2)));
    summary("plain condvar wake, after 1 s idle", condvar_wakes(10, std::chrono::seconds(1)));
    summary("plain condvar round trip, 2 ms apart",
            condvar_round_trips(500, std::chrono::milliseconds(2)));
    summary("plain condvar round trip, 1 s idle", condvar_round_trips(10, std::chrono::seconds(1)));
}
