// teskfake's triangle: the map-space normal carried linearly, renormalised at every pixel and
// looked up in env_map.
#include <cmath>
#include <cstdint>

#include "bands.h"
#include "corners.h"
#include "initcode.h"
#include "listed_walk.h"
#include "normal_batch.h"
#include "port/numeric.h"
#include "probe.h"
#include "raster.h"
#include "spans.h"
#include "walk.h"

namespace teskfake {

unsigned char phong(double Nx, double Ny, double Nz, vertex *) {
    double d = std::sqrt(Nx * Nx + Ny * Ny + Nz * Nz);
    if (d != 0) {
        Nx /= d;
        Ny /= d;
        Nz /= d;
    }
    Nx = raster::map_coordinate(Nx);
    Ny = raster::map_coordinate(Ny);
    // Within 0 .. 255 for any finite normal; saturation only keeps a NaN or an overflowed
    // length defined.
    int16_t x = saturate_to_int16(Nx);
    int16_t y = saturate_to_int16(Ny);
    if (Nz > 0) return env_map[static_cast<uint16_t>(x * 256 + y)];
    return 0;
}

namespace {

// Every pixel of the spans gathered, coloured several at once when the batch is full and when
// the triangle is done.
struct phong_rule {
    raster::normal_batch *batch;
    const unsigned char *map;

    template <bool Checked>
    [[gnu::always_inline]] void span(unsigned char *row, int32_t x1, int32_t x2, const double (&q)[3],
                                     const double (&d)[3]) const {
        raster::gather_span(*batch, row + x1, x2 - x1, q, d,
                            [this](raster::normal_batch &b) { raster::flush_teskfake(b, map); });
    }
};

}  // namespace

void triangle(vertex *P1, vertex *P2, vertex *P3, vertex *, raster::band rows) {
    raster::normal_batch batch;
    raster::walk_triangle<3>(P1, P2, P3, raster::normal_quantities, phong_rule{&batch, env_map}, rows);
    raster::flush_teskfake(batch, env_map);
}

// The triangles of a band share one batch, flushed when full and at the end: pixels are still
// written in the order the triangles give them.
void draw_list(const sort_face *faces, vertex *) {
    static raster::corner_table<3> corners;
    raster::in_bands(
        faces,
        [](const vertex *lowest, const vertex *highest) { corners.fill(lowest, highest, raster::normal_quantities); },
        [faces](raster::band rows) {
            raster::normal_batch batch;
            const phong_rule rule{&batch, env_map};
            raster::walk_listed(faces, rows, corners, raster::normal_quantities, rule);
            raster::flush_teskfake(batch, env_map);
        });
}

int32_t carried_at(const sort_face *faces, int32_t x, int32_t y, double (&q)[3]) {
    return raster::carried_at<3>(faces, raster::normal_quantities, x, y, q);
}

}  // namespace teskfake
