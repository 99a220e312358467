// sin, cos and pow per call, ours against the C library's, on the arguments the programs pass:
// spin angles summed frame by frame, the shading maps' grid, highlight values across (0, 1]. The
// counter `exact` is the share of our calls that took the exact path; `exact/*` times that path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "port/portable_math.h"
#include "portable_math_internal.h"

namespace {

// Angles as the frame loop sums them: 1000 frames at each speed the keys reach up to 20 steps,
// then far out, a million frames on.
const std::vector<double> &angles() {
    static const std::vector<double> list = [] {
        std::vector<double> a;
        for (int steps = 1; steps <= 20; steps++) {
            double speed = steps * 0.031415926535897934, angle = 0;
            for (int frame = 0; frame < 1000; frame++) a.push_back(angle += speed);
            angle = speed * 1e6;
            for (int frame = 0; frame < 1000; frame++) a.push_back(angle += speed);
        }
        return a;
    }();
    return list;
}

// The cosine z of every lit point of a shading map's grid.
const std::vector<double> &map_cosines() {
    static const std::vector<double> list = [] {
        std::vector<double> z;
        for (int i = 0; i < 256; i++)
            for (int j = 0; j < 256; j++) {
                double x = (i - 127.5) / 127.5, y = (j - 127.5) / 127.5;
                double t = (1 - x * x) - y * y;
                if (t >= 0) z.push_back(std::sqrt(t));
            }
        return z;
    }();
    return list;
}

const std::vector<double> &highlights() {
    static const std::vector<double> list = [] {
        std::vector<double> v;
        for (int i = 1; i <= 20000; i++) v.push_back(i / 20000.0);
        return v;
    }();
    return list;
}

// The share of the calls since `before` that took an exact path.
void count_exact(benchmark::State &state, portable::detail::exact_path_counts before, int64_t calls) {
    auto after = portable::detail::exact_paths_taken();
    double taken = static_cast<double>(after.sin_cos - before.sin_cos + after.pow - before.pow);
    state.counters["exact"] = calls ? taken / static_cast<double>(calls) : 0;
}

template <double (*F)(double)>
void trig(benchmark::State &state) {
    const auto &a = angles();
    auto before = portable::detail::exact_paths_taken();
    for (auto _ : state)
        for (double x : a) benchmark::DoNotOptimize(F(x));
    int64_t calls = state.iterations() * static_cast<int64_t>(a.size());
    state.SetItemsProcessed(calls);
    count_exact(state, before, calls);
}

template <double (*F)(double, double)>
void power(benchmark::State &state) {
    const auto &z = state.range(0) == 12 ? highlights() : map_cosines();
    const double m = static_cast<double>(state.range(0));
    auto before = portable::detail::exact_paths_taken();
    for (auto _ : state)
        for (double x : z) benchmark::DoNotOptimize(F(x, m));
    int64_t calls = state.iterations() * static_cast<int64_t>(z.size());
    state.SetItemsProcessed(calls);
    count_exact(state, before, calls);
}

// The exact paths by themselves, on the angles and the grid.
void exact_sin(benchmark::State &state) {
    const auto &a = angles();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(portable::detail::exact_sin_cos(a[i++ % a.size()], 0));
    state.SetItemsProcessed(state.iterations());
}

void exact_pow(benchmark::State &state) {
    const auto &z = map_cosines();
    size_t i = 0;
    for (auto _ : state) {
        double x = z[i++ % z.size()];
        benchmark::DoNotOptimize(x > 0 ? portable::detail::exact_integer_power(x, 45) : 0.0);
    }
    state.SetItemsProcessed(state.iterations());
}

double library_sin(double x) { return std::sin(x); }
double library_cos(double x) { return std::cos(x); }
double library_pow(double x, double y) { return std::pow(x, y); }

BENCHMARK(trig<portable::sin>)->Name("sin/ours");
BENCHMARK(trig<library_sin>)->Name("sin/library");
BENCHMARK(trig<portable::cos>)->Name("cos/ours");
BENCHMARK(trig<library_cos>)->Name("cos/library");
BENCHMARK(power<portable::pow>)->Name("pow/ours")->Arg(12)->Arg(30)->Arg(45);
BENCHMARK(power<library_pow>)->Name("pow/library")->Arg(12)->Arg(30)->Arg(45);
BENCHMARK(exact_sin)->Name("exact/sin");
BENCHMARK(exact_pow)->Name("exact/pow45");

}  // namespace
