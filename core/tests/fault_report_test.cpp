// Drives the fault machinery of the core for the Python suite, which reads what it writes:
//   fault_report_test report   two faults in the main thread
//   fault_report_test threads  many faults from several threads at once
//   fault_report_test checked  the messages of the checked operations, on stdout
//   fault_report_test alloc    an allocation failure (aborts)
//   fault_report_test boundary a fault crossing the module boundary (aborts)
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tarvix/checked.hpp"
#include "tarvix/fault.hpp"

namespace {

void expect_fault(void (*raise)()) {
    try {
        raise();
    } catch (const tarvix::InternalFault& fault) {
        std::printf("%s\n", fault.message().c_str());
        return;
    }
    std::printf("no fault\n");
}

int report() {
    for (int i = 0; i < 2; ++i) {
        try {
            tarvix::raise_fault("fault number " + std::to_string(i));
        } catch (const tarvix::InternalFault&) {
        }
    }
    return 0;
}

// Every report carries a block of lines naming its thread and round; the suite checks that no
// block is interleaved with another.
int threads() {
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([t] {
            for (int round = 0; round < 25; ++round) {
                std::string message;
                for (int line = 0; line < 4; ++line) {
                    message += "block " + std::to_string(t) + "-" + std::to_string(round) +
                               " line " + std::to_string(line) + (line < 3 ? "\n" : "");
                }
                try {
                    tarvix::raise_fault(message);
                } catch (const tarvix::InternalFault&) {
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    return 0;
}

int checked() {
    expect_fault([] { tarvix::checked_index(5, 5); });
    expect_fault([] { tarvix::check_range(7, 9, 6); });
    expect_fault([] { tarvix::check_range(2, 9, 6); });
    expect_fault([] { tarvix::check_range(4, 3, 6); });
    expect_fault([] { tarvix::checked_mul(std::size_t{1} << 40, std::size_t{1} << 40); });
    expect_fault([] { tarvix::checked_byte_size(tarvix::max_double_count, sizeof(double)); });
    // Within bounds: no fault, and the value comes back.
    std::printf("%zu %zu\n", tarvix::checked_index(4, 5),
                tarvix::checked_byte_size(tarvix::max_double_count - 1, sizeof(double)));
    tarvix::check_range(6, 6, 6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "report") return report();
    if (mode == "threads") return threads();
    if (mode == "checked") return checked();
    if (mode == "alloc") tarvix::allocation_failed(12345);
    if (mode == "boundary") {
        try {
            tarvix::raise_fault("escaped");
        } catch (const tarvix::InternalFault& fault) {
            tarvix::abort_fault_at_boundary(fault);
        }
    }
    std::fprintf(stderr, "unknown mode '%s'\n", mode.c_str());
    return 2;
}
