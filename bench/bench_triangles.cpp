// Every program's triangle routine on a typical triangle of a spinning mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "common.h"
#include "family.h"
#include "initcode.h"
#include "normal_batch.h"
#include "raster.h"
#include "stepping.h"

namespace {

// Buffers the routines draw with, and three corners about 60 pixels apart near the screen
// centre with normals in the lit half, as a close-up mesh gives them.
struct scene {
    std::vector<unsigned char> screen = std::vector<unsigned char>(64500);
    std::vector<unsigned char> map1 = std::vector<unsigned char>(65536);
    std::vector<unsigned char> map2 = std::vector<unsigned char>(65536);
    vertex P[3]{};
    vertex lamp{};

    scene() {
        for (int i = 0; i < 65536; i++) {
            map1[i] = static_cast<unsigned char>(i % 251);
            map2[i] = static_cast<unsigned char>(i % 40);
        }
        screen2 = screen.data();
        env_map = map1.data();
        env_map2 = map2.data();
        const int32_t xy[3][2] = {{130, 70}, {195, 95}, {150, 135}};
        const double n[3][3] = {{-0.3, -0.2, 0.93}, {0.4, 0.1, 0.91}, {0.05, 0.5, 0.86}};
        for (int i = 0; i < 3; i++) {
            P[i].drawx = xy[i][0];
            P[i].drawy = xy[i][1];
            P[i].nx = P[i].nx2 = n[i][0];
            P[i].ny = P[i].ny2 = n[i][1];
            P[i].nz = P[i].nz2 = n[i][2];
        }
        lamp.nx = 0.6;
        lamp.nz = 0.8;
    }
};

// One call of the routine per iteration; the frame is never cleared, as a frame's triangles
// draw over each other.
void triangle_routine(benchmark::State &state, pixel_rule rule) {
    scene s;
    for (auto _ : state) {
        draw_triangle(rule, &s.P[0], &s.P[1], &s.P[2], &s.lamp);
        benchmark::ClobberMemory();
    }
}

// triangle_routine/<program> for every program of the family.
const bool registered = [] {
    for (const family_member &program : family)
        benchmark::RegisterBenchmark(("triangle_routine/" + std::string(program.name)).c_str(), triangle_routine,
                                     program.rule);
    return true;
}();

}  // namespace

namespace {

// The pixel rules of teskfake and teskreal alone, on 1024 normals of the lit half: one at a
// time with phong, and all at once with the lanes the processor has.
struct normals {
    std::vector<double> nx, ny, nz;
    std::vector<unsigned char> out = std::vector<unsigned char>(1024);
    std::vector<unsigned char> map = std::vector<unsigned char>(65536);
    vertex lamp{};
    normals() {
        for (int i = 0; i < 1024; i++) {
            double a = i * 0.0061, b = i * 0.0113;
            nx.push_back(0.6 * std::sin(a));
            ny.push_back(0.6 * std::cos(b));
            nz.push_back(0.5 + 0.3 * std::sin(a + b));
        }
        for (int i = 0; i < 65536; i++) map[i] = static_cast<unsigned char>(i % 251);
        lamp.nx = 0.36, lamp.ny = 0.48, lamp.nz = 0.8;
    }
};

void pixel_colours(benchmark::State &state, int which) {
    normals n;
    env_map = n.map.data();
    for (auto _ : state) {
        switch (which) {
        case 0:
            for (int i = 0; i < 1024; i++) n.out[i] = teskfake::phong(n.nx[i], n.ny[i], n.nz[i], &n.lamp);
            break;
        case 1: raster::colour_teskfake(n.nx.data(), n.ny.data(), n.nz.data(), 1024, n.map.data(), n.out.data()); break;
        case 2:
            for (int i = 0; i < 1024; i++) n.out[i] = teskreal::phong(n.nx[i], n.ny[i], n.nz[i], &n.lamp);
            break;
        default: raster::colour_teskreal(n.nx.data(), n.ny.data(), n.nz.data(), 1024, n.lamp, n.out.data()); break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

}  // namespace

BENCHMARK_CAPTURE(pixel_colours, teskfake_phong, 0);
BENCHMARK_CAPTURE(pixel_colours, teskfake_lanes, 1);
BENCHMARK_CAPTURE(pixel_colours, teskreal_phong, 2);
BENCHMARK_CAPTURE(pixel_colours, teskreal_lanes, 3);

namespace {

// Crossing 32000 columns left of the screen by add_repeatedly: a map coordinate that stays in
// its binade, and one that passes through several on the way.
void crossing(benchmark::State &state, double start, double step) {
    double s = start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(raster::add_repeatedly(s, step, 32000));
        s = std::nextafter(s, 1e300);
    }
}

}  // namespace

BENCHMARK_CAPTURE(crossing, one_binade, 130.25, 0.0031);
BENCHMARK_CAPTURE(crossing, seven_binades, 2.5, 0.0062);
BENCHMARK_CAPTURE(crossing, through_zero, -100.5, 0.0071);
