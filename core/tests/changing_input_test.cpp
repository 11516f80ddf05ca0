// The column kernels on input that another thread changes while they read it: their loops must
// stay inside the input whatever values they see.
//
//   changing_input_test delta_pressure       delta_pressure_1d
//   changing_input_test interpolate_column   interpolate_column
//
// Deterministic, without a second thread: the input lies alone in a page between two PROT_NONE
// pages and is itself PROT_NONE while the kernel runs. Each load from it faults; the handler
// opens the page for that one instruction and single-steps it (the x86 trap flag), and after the
// instruction closes the page again. One level of each case thus holds its first value for the
// kernel's first k loads of the page and its changed value afterwards. Every k from 0 up to the
// number of loads of an unchanged run is tried, with the input at the start of its page (a read
// before it lands in the guard page below) and at the end (a read after it, in the one above).
//
// A load outside the input prints what was read and exits with status 1; exit status 0 means no
// load left the input, every NaN in a result was QUIET_NAN, and the changed and unchanged runs
// gave what a plain call gives. On other than x86-64 Linux, and under ThreadSanitizer, whose own
// signal handling the single steps upset, the program exits with status 77 (skipped).
#if defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "tarvix/delta_pressure.hpp"
#include "tarvix/double_run.hpp"
#include "tarvix/interpolate_columns.hpp"
#include "tarvix/quiet_nan.hpp"

namespace {

constexpr greg_t trap_flag = 0x100;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// A NaN that no result may carry: the sign set, and a payload.
constexpr double other_nan = std::bit_cast<double>(std::uint64_t{0xFFF8000000000123});

// The watched input and what its handlers count. Written only by the main thread between calls
// and by the handlers, which run in that same thread during a call.
struct Watch {
    unsigned char* page = nullptr;  // the input's page; the guard pages lie on either side
    std::size_t page_size = 0;
    const unsigned char* begin = nullptr;  // the input
    const unsigned char* end = nullptr;
    double* changing = nullptr;  // the level that changes
    double changed = 0.0;        // its value after the change
    long loads = 0;              // loads of the page so far in this call
    long change_after = -1;      // the change follows this many loads; -1: none
    const char* context = "";
};

Watch watch;
char context_text[256];

void die(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

// The fault interrupts only a kernel's own load, never the C library, so the handler may format.
void on_segv(int, siginfo_t* info, void* raw) {
    const auto* addr = static_cast<const unsigned char*>(info->si_addr);
    if (watch.page == nullptr || addr < watch.page - watch.page_size ||
        addr >= watch.page + 2 * watch.page_size) {
        // Not a load of the input: crash as without this handler.
        signal(SIGSEGV, SIG_DFL);
        return;
    }
    if (addr < watch.begin || addr >= watch.end) {
        char text[512];
        const long offset = static_cast<long>(addr - watch.begin);
        std::snprintf(text, sizeof text,
                      "read outside the input: byte %ld of %ld, after %ld loads (%s)\n", offset,
                      static_cast<long>(watch.end - watch.begin), watch.loads, watch.context);
        write(2, text, std::strlen(text));
        _exit(1);
    }
    mprotect(watch.page, watch.page_size, PROT_READ);
    static_cast<ucontext_t*>(raw)->uc_mcontext.gregs[REG_EFL] |= trap_flag;
}

// After the load's instruction: the change when it is due, and the page closed again.
void on_trap(int, siginfo_t*, void* raw) {
    static_cast<ucontext_t*>(raw)->uc_mcontext.gregs[REG_EFL] &= ~trap_flag;
    if (++watch.loads == watch.change_after) {
        mprotect(watch.page, watch.page_size, PROT_READ | PROT_WRITE);
        *watch.changing = watch.changed;
    }
    mprotect(watch.page, watch.page_size, PROT_NONE);
}

void install_handlers() {
    struct sigaction action{};
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = on_segv;
    if (sigaction(SIGSEGV, &action, nullptr) != 0) die("sigaction SIGSEGV failed\n");
    action.sa_sigaction = on_trap;
    if (sigaction(SIGTRAP, &action, nullptr) != 0) die("sigaction SIGTRAP failed\n");
}

// A kernel under test: its result for the given levels.
using Kernel = std::function<std::vector<double>(tarvix::DoubleRun)>;

struct Case {
    const char* name;
    std::vector<double> levels;  // as the call begins
    std::size_t changing;        // the level that changes
    double changed;              // its value afterwards
    Kernel kernel;
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void check_nans(const std::vector<double>& result, const char* context) {
    for (const double x : result) {
        if (x != x && std::bit_cast<std::uint64_t>(x) != tarvix::quiet_nan_bits) {
            std::fprintf(stderr, "a result carries the NaN %016llx (%s)\n",
                         static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)), context);
            std::exit(1);
        }
    }
}

// Three pages, the outer two PROT_NONE for good; the input is copied into the middle one.
class GuardedPages {
  public:
    GuardedPages() {
        page_size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* base = mmap(nullptr, 3 * page_size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) die("mmap failed\n");
        base_ = static_cast<unsigned char*>(base);
    }
    ~GuardedPages() { munmap(base_, 3 * page_size_); }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    unsigned char* page() const { return base_ + page_size_; }
    std::size_t page_size() const { return page_size_; }

    // Copies `levels` to the start of the page or to its end, and returns where they are.
    double* place(const std::vector<double>& levels, bool at_end) {
        open();
        const std::size_t bytes = levels.size() * sizeof(double);
        unsigned char* at = at_end ? page() + page_size_ - bytes : page();
        std::memcpy(at, levels.data(), bytes);
        return reinterpret_cast<double*>(at);
    }

    void open() { mprotect(page(), page_size_, PROT_READ | PROT_WRITE); }
    void close() { mprotect(page(), page_size_, PROT_NONE); }

  private:
    unsigned char* base_ = nullptr;
    std::size_t page_size_ = 0;
};

// One call on the watched levels, the level changing after `change_after` loads (-1: never, 0:
// before the call); returns the result and sets `loads`.
std::vector<double> watched_call(GuardedPages& pages, const Case& c, bool at_end, long change_after,
                                 long& loads) {
    double* levels = pages.place(c.levels, at_end);
    if (change_after == 0) levels[c.changing] = c.changed;
    const auto* begin = reinterpret_cast<const unsigned char*>(levels);
    watch.page = pages.page();
    watch.page_size = pages.page_size();
    watch.begin = begin;
    watch.end = begin + c.levels.size() * sizeof(double);
    watch.changing = levels + c.changing;
    watch.changed = c.changed;
    watch.loads = 0;
    watch.change_after = change_after;
    std::snprintf(context_text, sizeof context_text, "%s; input at the %s of its page; %s", c.name,
                  at_end ? "end" : "start",
                  change_after < 0
                      ? "unchanged"
                      : ("changed after " + std::to_string(change_after) + " loads").c_str());
    watch.context = context_text;
    pages.close();
    std::vector<double> out = c.kernel(tarvix::DoubleRun(levels, c.levels.size()));
    pages.open();
    loads = watch.loads;
    watch.page = nullptr;
    return out;
}

// Every change point of every case in both placements; returns the number of calls.
long run_cases(const std::vector<Case>& cases) {
    GuardedPages pages;
    long calls = 0;
    for (const Case& c : cases) {
        std::vector<double> after = c.levels;
        after[c.changing] = c.changed;
        const std::vector<double> plain_before = c.kernel({c.levels.data(), c.levels.size()});
        const std::vector<double> plain_after = c.kernel({after.data(), after.size()});
        check_nans(plain_before, c.name);
        check_nans(plain_after, c.name);
        for (const bool at_end : {false, true}) {
            long total = 0;
            const std::vector<double> unchanged = watched_call(pages, c, at_end, -1, total);
            ++calls;
            if (total == 0) die("the kernel never read the watched page\n");
            if (!same_bits(unchanged, plain_before)) {
                std::fprintf(stderr, "unchanged input, other result (%s)\n", context_text);
                std::exit(1);
            }
            for (long k = 0; k < total; ++k) {
                long loads = 0;
                const std::vector<double> out = watched_call(pages, c, at_end, k, loads);
                ++calls;
                check_nans(out, context_text);
                if (k == 0 && !same_bits(out, plain_after)) {
                    std::fprintf(stderr, "input changed before the call, other result (%s)\n",
                                 context_text);
                    std::exit(1);
                }
            }
        }
    }
    return calls;
}

Kernel delta_pressure_kernel(double surface_pressure) {
    return [surface_pressure](tarvix::DoubleRun levels) {
        tarvix::ResultVector r = tarvix::delta_pressure_1d(levels, surface_pressure, std::nullopt);
        return std::vector<double>(r.data(), r.data() + r.size());
    };
}

// One column, its values `data`, at the targets.
Kernel interpolation_kernel(std::vector<double> data, std::vector<double> targets) {
    return [data = std::move(data), targets = std::move(targets)](tarvix::DoubleRun xp) {
        std::vector<double> out(targets.size());
        const tarvix::ColumnSource source{
            xp, {data.data(), data.size()}, {targets.data(), targets.size()}, xp.size()};
        tarvix::interpolate_column(source, 0, std::span<double>(out));
        return out;
    };
}

int delta_pressure_cases() {
    const std::vector<double> top_first{0, 100, 200, 300, 400, 500, 600, 700};
    const std::vector<double> surface_first{700, 600, 500, 400, 300, 200, 100, 0};
    const std::vector<double> no_zero{100, 200, 300, 400, 500, 600, 700, 800};
    // Ground at 650: the lowest levels lie below it.
    const std::vector<Case> cases{
        {"top first, the zero top level rises", top_first, 0, 50.0, delta_pressure_kernel(650.0)},
        {"surface first, the zero top level rises", surface_first, 7, 50.0,
         delta_pressure_kernel(650.0)},
        {"a zero appears inside", no_zero, 3, 0.0, delta_pressure_kernel(650.0)},
        {"the lowest level above the ground sinks below it", top_first, 6, 2000.0,
         delta_pressure_kernel(650.0)},
        {"the first level turns the order", top_first, 0, 5000.0, delta_pressure_kernel(650.0)},
        {"an inner level becomes a negative NaN", top_first, 3, other_nan,
         delta_pressure_kernel(650.0)},
    };
    std::printf("delta_pressure_1d: %zu cases, %ld calls, every load inside\n", cases.size(),
                run_cases(cases));
    return 0;
}

int interpolate_column_cases() {
    const std::vector<double> ascending{100, 200, 300, 400, 500, 600, 700, 800};
    const std::vector<double> descending{800, 700, 600, 500, 400, 300, 200, 100};
    // The first value is copied where a target meets the first level.
    const std::vector<double> data{other_nan, 2, 3, 4, 5, 6, 7, 8};
    // Sorted, unsorted, outside both ends, NaN.
    const std::vector<double> targets{150, 450, 800, 50, 700, nan, 100, 325, 900};
    const std::vector<Case> cases{
        {"the last level drops below the first", ascending, 7, -1000.0,
         interpolation_kernel(data, targets)},
        {"the first level rises above the last", ascending, 0, 5000.0,
         interpolation_kernel(data, targets)},
        {"an inner level of a descending column jumps", descending, 4, 5000.0,
         interpolation_kernel(data, targets)},
        {"an inner level becomes a negative NaN", ascending, 3, other_nan,
         interpolation_kernel(data, targets)},
    };
    std::printf("interpolate_column: %zu cases, %ld calls, every load inside\n", cases.size(),
                run_cases(cases));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    install_handlers();
    if (mode == "delta_pressure") return delta_pressure_cases();
    if (mode == "interpolate_column") return interpolate_column_cases();
    std::fprintf(stderr, "usage: %s delta_pressure|interpolate_column\n", argv[0]);
    return 2;
}

#else

#include <cstdio>

int main() {
    std::puts("needs x86-64 Linux without ThreadSanitizer: skipped");
    return 77;
}

#endif
