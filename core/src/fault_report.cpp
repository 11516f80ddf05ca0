// The fault report on standard error and the backtrace setting behind it.
#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "tarvix/fault.hpp"

namespace tarvix {
namespace {

enum class Backtrace : int { unread = -1, off = 0, brief = 1, full = 2 };

constexpr const char* backtrace_hint =
    "note: set TARVIX_BACKTRACE=1 for a backtrace, or TARVIX_BACKTRACE=full for every frame\n";
constexpr int brief_frames = 24;
constexpr int max_frames = 256;

std::atomic<int> backtrace_setting{static_cast<int>(Backtrace::unread)};
std::atomic<bool> first_fault{true};
std::atomic<bool> allocation_failed_before{false};

// Serialises whole reports: two threads' reports never interleave. Held across fork, so that a
// child never inherits it locked by a thread that does not exist there.
std::mutex& report_lock() {
    static std::mutex& lock = []() -> std::mutex& {
        static std::mutex instance;
        pthread_atfork([] { instance.lock(); }, [] { instance.unlock(); },
                       [] { instance.unlock(); });
        return instance;
    }();
    return lock;
}

Backtrace read_backtrace_setting() {
    const char* value = std::getenv("TARVIX_BACKTRACE");
    if (value == nullptr || std::strcmp(value, "0") == 0) return Backtrace::off;
    if (std::strcmp(value, "full") == 0) return Backtrace::full;
    return Backtrace::brief;
}

// Read once per process; a compare-and-swap makes two racing first readers agree.
Backtrace backtrace_mode() {
    int current = backtrace_setting.load();
    if (current != static_cast<int>(Backtrace::unread)) return static_cast<Backtrace>(current);
    int fresh = static_cast<int>(read_backtrace_setting());
    if (backtrace_setting.compare_exchange_strong(current, fresh))
        return static_cast<Backtrace>(fresh);
    return static_cast<Backtrace>(current);
}

// "binary(mangled+0x1f) [0x...]" with the symbol demangled where possible.
std::string describe_frame(const char* symbol) {
    std::string line(symbol);
    const auto open = line.find('(');
    const auto plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
    const std::string mangled = line.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled) return line;
    return line.substr(0, open + 1) + demangled.get() + line.substr(plus);
}

void append_backtrace(std::string& text, Backtrace mode) {
    std::array<void*, max_frames> frames{};
    const int count = ::backtrace(frames.data(), max_frames);
    // A short backtrace leaves out the first frames: the reporting machinery itself.
    const int skipped = mode == Backtrace::full ? 0 : 3;
    const int shown = mode == Backtrace::full ? count : std::min(count, skipped + brief_frames);
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames.data(), count),
                                                         &std::free);
    text += "backtrace:\n";
    for (int i = skipped; i < shown; ++i) {
        text += "  ";
        text += std::to_string(i - skipped);
        text += ": ";
        text += symbols ? describe_frame(symbols.get()[i]) : std::string("<unknown>");
        text += '\n';
    }
    if (mode == Backtrace::brief) {
        text += "note: a short backtrace; TARVIX_BACKTRACE=full shows every frame\n";
    }
}

}  // namespace

void write_fault_report(const InternalFault& fault) {
    const Backtrace mode = backtrace_mode();
    // No thread of this system carries a name: ours are started unnamed, and the interpreter
    // does not name its threads.
    std::string text = "\nthread '<unnamed>' (";
    text += std::to_string(fault.thread_id());
    text += ") hit an internal fault at ";
    text += fault.where().file_name();
    text += ':';
    text += std::to_string(fault.where().line());
    text += ':';
    text += std::to_string(fault.where().column());
    text += ":\n";
    text += fault.message();
    text += '\n';
    std::lock_guard guard(report_lock());
    if (mode == Backtrace::off) {
        if (first_fault.exchange(false)) text += backtrace_hint;
    } else {
        append_backtrace(text, mode);
    }
    write_stderr(text);
}

void allocation_failed(std::size_t bytes) noexcept {
    // Built without the heap: the heap is what just failed.
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", bytes);
    const bool repeated = allocation_failed_before.exchange(true);
    {
        std::lock_guard guard(report_lock());
        write_stderr({line, static_cast<std::size_t>(length)});
        if (repeated) {
            write_stderr("skipping backtrace printing to avoid potential recursion\n");
        } else if (const Backtrace mode = backtrace_mode(); mode == Backtrace::off) {
            write_stderr(backtrace_hint);
        } else {
            std::array<void*, max_frames> frames{};
            const int count = ::backtrace(frames.data(), max_frames);
            const int shown = mode == Backtrace::full ? count : std::min(count, brief_frames);
            write_stderr("backtrace:\n");
            ::backtrace_symbols_fd(frames.data(), shown, 2);
        }
    }
    std::abort();
}

}  // namespace tarvix
