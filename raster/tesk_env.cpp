// tesk_env's triangle: two shading-map coordinates carried linearly, the env_map byte copied.
#include "bands.h"
#include "corners.h"
#include "initcode.h"
#include "listed_walk.h"
#include "probe.h"
#include "raster.h"
#include "spans.h"
#include "walk.h"

namespace tesk_env {

namespace {

struct map_rule {
    const unsigned char *map;

    template <bool Checked>
    [[gnu::always_inline]] void span(unsigned char *row, int32_t x1, int32_t x2, const double (&q)[2],
                                     const double (&d)[2]) const {
        const unsigned char *m = map;
        if (Checked && !raster::within_plain_limit(q, d, x2 - x1)) {
            raster::each_pixel(row, x1, x2, q, d, [m](const double(&v)[2]) { return raster::map_byte(m, v[0], v[1]); });
            return;
        }
        raster::map_position v(q[0], q[1]);
        const raster::map_position step(d[0], d[1]);
        raster::short_span(row, x1, x2, [&] {
            const unsigned char c = v.in(m);
            v.add(step);
            return c;
        });
    }
};

// A lambda, not a function: the walk then takes it as a type of its own and inlines it, where a
// function's address would be called at every corner.
constexpr auto map_coordinates = [](const vertex *P, double (&q)[2]) {
    q[0] = raster::map_coordinate(P->nx);
    q[1] = raster::map_coordinate(P->ny);
};

}  // namespace

void triangle(vertex *P1, vertex *P2, vertex *P3, raster::band rows) {
    // The map taken once: the frame's stores could otherwise be the global pointer's.
    raster::walk_triangle<2>(P1, P2, P3, map_coordinates, map_rule{env_map}, rows);
}

void draw_list(const sort_face *faces) {
    static raster::corner_table<2> corners;
    raster::in_bands(
        faces, [](const vertex *lowest, const vertex *highest) { corners.fill(lowest, highest, map_coordinates); },
        [faces](raster::band rows) {
            const map_rule rule{env_map};
            raster::walk_listed(faces, rows, corners, map_coordinates, rule);
        });
}

int32_t carried_at(const sort_face *faces, int32_t x, int32_t y, double (&q)[2]) {
    return raster::carried_at<2>(faces, map_coordinates, x, y, q);
}

}  // namespace tesk_env
