// Every program's triangle routine on a typical triangle of a spinning mesh.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common.h"
#include "family.h"
#include "initcode.h"
#include "program.h"
#include "raster.h"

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
