// The scene tool's mesh work on large meshes: orienting many separate pieces and one connected
// scan-like surface, welding, and the whole preparation of a large scan for a program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "family.h"
#include "scene_mesh.h"
#include "scene_object.h"

namespace {

// n separate triangles scattered in a cube, every third one turned the other way.
mesh separate_triangles(int64_t n) {
    mesh m;
    std::mt19937 random(1);
    std::uniform_real_distribution<double> at(0, 100);
    for (int64_t k = 0; k < n; k++) {
        double x = at(random), y = at(random), z = at(random);
        auto base = static_cast<uint32_t>(m.points.size());
        m.points.insert(m.points.end(), {{x, y, z}, {x + 0.5, y, z}, {x, y + 0.5, z}});
        if (k % 3 == 0)
            m.triangles.push_back({base, base + 2, base + 1});
        else
            m.triangles.push_back({base, base + 1, base + 2});
    }
    return m;
}

// A closed, slightly bumpy torus of about n triangles, as a scan gives: one connected piece.
mesh scan(int64_t n) {
    const int around = static_cast<int>(std::sqrt(n / 2.0 * 2)), across = static_cast<int>(n / 2 / around);
    mesh m;
    std::mt19937 random(2);
    std::uniform_real_distribution<double> bump(0, 0.01);
    for (int i = 0; i < around; i++)
        for (int j = 0; j < across; j++) {
            double a = 2 * M_PI * i / around, b = 2 * M_PI * j / across, r = 1 + 0.4 * std::cos(b) + bump(random);
            m.points.push_back({r * std::cos(a), r * std::sin(a), 0.4 * std::sin(b)});
        }
    auto at = [&](int i, int j) { return static_cast<uint32_t>((i % around) * across + (j % across)); };
    for (int i = 0; i < around; i++)
        for (int j = 0; j < across; j++) {
            m.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return m;
}

void orient_separate(benchmark::State &state) {
    const mesh source = separate_triangles(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        mesh m = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(orient_outward(m));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(orient_separate)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Unit(benchmark::kMillisecond);

void orient_connected(benchmark::State &state) {
    const mesh source = scan(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        mesh m = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(orient_outward(m));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(orient_connected)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Unit(benchmark::kMillisecond);

void weld_scan(benchmark::State &state) {
    const mesh source = scan(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        mesh m = source;
        state.ResumeTiming();
        weld(m, 1e-6);
        benchmark::DoNotOptimize(m.points.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(weld_scan)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Unit(benchmark::kMillisecond);

// The 870 000-triangle scan made ready for the family's first program: clean-up, closedness, orientation,
// fitting and simplification to 492 vertices.
void prepare_large_scan(benchmark::State &state) {
    const mesh source = scan(870000);
    capacity limit{};
    program_capacity(std::string(family[0].name), object_format::tdg1, limit);
    for (auto _ : state) {
        state.PauseTiming();
        mesh m = source;
        state.ResumeTiming();
        preparation report;
        std::string why;
        benchmark::DoNotOptimize(prepare_object(m, object_format::tdg1, limit, report, why));
    }
}
BENCHMARK(prepare_large_scan)->Unit(benchmark::kMillisecond);

}  // namespace
