// Cost of one call of the C library's exp, log, sin, cos, tan and acos, the calls the array
// functions make per element: a loop that maps an array of inputs, in cache, to an array of
// results, as an element loop does. Built by bench/run.py with -O2 -ffp-contract=off.
// Prints one line per function: its name and the median nanoseconds per call.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kCount = 1 << 16;
constexpr int kPasses = 16;
constexpr int kRuns = 9;

// Inputs spread over the range each function sees in the formulas.
std::vector<double> spread(double lo, double hi) {
    std::vector<double> v(kCount);
    unsigned long long s = 0x9e3779b97f4a7c15ull;
    for (auto& x : v) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        x = lo + (hi - lo) * static_cast<double>(s >> 11) * 0x1.0p-53;
    }
    return v;
}

template <class F>
double per_call_ns(const char* name, double lo, double hi, F f) {
    const auto in = spread(lo, hi);
    std::vector<double> out(kCount);
    std::vector<double> runs;
    double sink = 0.0;
    for (int r = 0; r < kRuns + 1; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < kPasses; ++p) {
            for (std::size_t i = 0; i < kCount; ++i) out[i] = f(in[i]);
            sink += out[p];
        }
        const auto stop = std::chrono::steady_clock::now();
        if (r > 0) runs.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    }
    std::nth_element(runs.begin(), runs.begin() + kRuns / 2, runs.end());
    const double ns = runs[kRuns / 2] / (static_cast<double>(kCount) * kPasses);
    std::printf("%s %.3f %g\n", name, ns, sink == 1.2345 ? 1.0 : 0.0);
    return ns;
}

}  // namespace

int main() {
    per_call_ns("exp", -2.0, 6.0, [](double x) { return std::exp(x); });
    per_call_ns("log", 0.01, 1.0, [](double x) { return std::log(x); });
    per_call_ns("sin", -1.39, 4.9, [](double x) { return std::sin(x); });
    per_call_ns("cos", -1.5708, 1.5708, [](double x) { return std::cos(x); });
    per_call_ns("tan", -1.5707, 1.5707, [](double x) { return std::tan(x); });
    per_call_ns("acos", -1.0, 1.0, [](double x) { return std::acos(x); });
}
