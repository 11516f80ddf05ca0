// Cost of one call of the C library's exp, log, sin, cos, tan and acos, the calls the array
// functions make per element: a loop that maps an array of inputs, in cache, to an array of
// results, as an element loop does; and acos once more on the arguments a daylight grid gives
// it, whose spread (and share of clamped ones) sets its cost there. Built by bench/run.py with
// -O2 -ffp-contract=off.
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

// The clamped acos arguments of a daylight grid: 365 days by 180 latitudes from -90 to 90,
// computed as the grid computes them.
std::vector<double> daylight_arguments() {
    std::vector<double> v;
    v.reserve(365 * 180);
    for (int d = 1; d <= 365; ++d) {
        const double decl = std::sin(d * 0.01721420632103996 - 1.39) * 0.409;
        for (int j = 0; j < 180; ++j) {
            const double lat = -90.0 + 180.0 * j / 179.0;
            double c = std::tan(decl) * -std::tan(lat * 0.017453292519943295);
            if (-1.0 > c) c = -1.0;
            if (1.0 < c) c = 1.0;
            v.push_back(c);
        }
    }
    return v;
}

template <class F>
double per_call_ns(const char* name, const std::vector<double>& in, F f) {
    const std::size_t count = in.size();
    std::vector<double> out(count);
    std::vector<double> runs;
    double sink = 0.0;
    for (int r = 0; r < kRuns + 1; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < kPasses; ++p) {
            for (std::size_t i = 0; i < count; ++i) out[i] = f(in[i]);
            sink += out[p];
        }
        const auto stop = std::chrono::steady_clock::now();
        if (r > 0) runs.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    }
    std::nth_element(runs.begin(), runs.begin() + kRuns / 2, runs.end());
    const double ns = runs[kRuns / 2] / (static_cast<double>(count) * kPasses);
    std::printf("%s %.3f %g\n", name, ns, sink == 1.2345 ? 1.0 : 0.0);
    return ns;
}

}  // namespace

int main() {
    per_call_ns("exp", spread(-2.0, 6.0), [](double x) { return std::exp(x); });
    per_call_ns("log", spread(0.01, 1.0), [](double x) { return std::log(x); });
    per_call_ns("sin", spread(-1.39, 4.9), [](double x) { return std::sin(x); });
    per_call_ns("cos", spread(-1.5708, 1.5708), [](double x) { return std::cos(x); });
    per_call_ns("tan", spread(-1.5707, 1.5707), [](double x) { return std::tan(x); });
    per_call_ns("acos", spread(-1.0, 1.0), [](double x) { return std::acos(x); });
    per_call_ns("acos_daylight", daylight_arguments(), [](double x) { return std::acos(x); });
}
