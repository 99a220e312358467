// teskreal's triangle: the view-space normal carried linearly and lit at every pixel by a
// diffuse term plus a 12th-power highlight, with no map.
#include <cmath>
#include <cstdint>

#include "bands.h"
#include "corners.h"
#include "listed_walk.h"
#include "normal_batch.h"
#include "port/numeric.h"
#include "port/portable_math.h"
#include "probe.h"
#include "raster.h"
#include "walk.h"

namespace teskreal {

unsigned char phong(double Nx, double Ny, double Nz, vertex *L) {
    const double m = 12.0;
    double d = std::sqrt(Nx * Nx + Ny * Ny + Nz * Nz);
    if (d != 0) {
        Nx /= d;
        Ny /= d;
        Nz /= d;
    }
    double nol = L->nx * Nx + L->ny * Ny + L->nz * Nz;
    double vorl = 2.0f * nol * Nz - L->nz;
    int16_t col = 0;
    if (vorl > 1) vorl = 1;
    if (nol > 0) {
        // A unit lamp keeps col within 0 .. 290; saturation keeps any other lamp defined.
        col = saturate_to_int16(col + nol * 40.0f);
        if (vorl > 0) {
            double vorl1 = portable::pow(vorl, m);
            col = saturate_to_int16(col + vorl1 * 250.0f);
        }
    }
    return col >= 250 ? 250 : static_cast<unsigned char>(col);
}

namespace {

// Every pixel of the spans gathered, coloured several at once when the batch is full and when
// the triangle is done.
struct phong_rule {
    raster::normal_batch *batch;
    vertex *L;

    template <bool Checked>
    [[gnu::always_inline]] void span(unsigned char *row, int32_t x1, int32_t x2, const double (&q)[3],
                                     const double (&d)[3]) const {
        raster::gather_span(*batch, row + x1, x2 - x1, q, d,
                            [this](raster::normal_batch &b) { raster::flush_teskreal(b, *L); });
    }
};

}  // namespace

void triangle(vertex *P1, vertex *P2, vertex *P3, vertex *L, raster::band rows) {
    raster::normal_batch batch;
    raster::walk_triangle<3>(P1, P2, P3, raster::normal_quantities, phong_rule{&batch, L}, rows);
    raster::flush_teskreal(batch, *L);
}

// The triangles of a band share one batch, flushed when full and at the end: pixels are still
// written in the order the triangles give them.
void draw_list(const sort_face *faces, vertex *L) {
    static raster::corner_table<3> corners;
    raster::in_bands(
        faces,
        [](const vertex *lowest, const vertex *highest) { corners.fill(lowest, highest, raster::normal_quantities); },
        [faces, L](raster::band rows) {
            raster::normal_batch batch;
            const phong_rule rule{&batch, L};
            raster::walk_listed(faces, rows, corners, raster::normal_quantities, rule);
            raster::flush_teskreal(batch, *L);
        });
}

int32_t carried_at(const sort_face *faces, int32_t x, int32_t y, double (&q)[3]) {
    return raster::carried_at<3>(faces, raster::normal_quantities, x, y, q);
}

}  // namespace teskreal
