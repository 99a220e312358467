// teskfake's triangle: the map-space normal carried linearly, renormalised at every pixel and
// looked up in env_map.
#include <cmath>
#include <cstdint>

#include "initcode.h"
#include "numeric.h"
#include "raster.h"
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

struct phong_rule {
    vertex *L;

    template <bool Checked>
    [[gnu::always_inline]] void span(unsigned char *row, int32_t x1, int32_t x2, const double (&q)[3],
                                     const double (&d)[3]) const {
        vertex *lamp = L;
        raster::each_pixel(row, x1, x2, q, d, [lamp](const double (&v)[3]) { return phong(v[0], v[1], v[2], lamp); });
    }
};

}  // namespace

void triangle(vertex *P1, vertex *P2, vertex *P3, vertex *L, raster::band rows) {
    raster::walk_triangle<3>(P1, P2, P3, raster::normal_quantities, phong_rule{L}, rows);
}

}  // namespace teskfake
