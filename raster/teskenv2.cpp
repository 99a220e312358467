// teskenv2's triangle: coordinates of both shading maps and the second normal's z carried
// linearly; the two map bytes added and capped at 250 where that z is above 0.
#include <cstdint>

#include "bands.h"
#include "corners.h"
#include "initcode.h"
#include "listed_walk.h"
#include "probe.h"
#include "raster.h"
#include "spans.h"
#include "walk.h"

namespace teskenv2 {

namespace {

// Two bytes added in 16 bits: at most 510, never wrapping; capped at 250.
[[gnu::always_inline]] inline unsigned char capped_sum(unsigned char a, unsigned char b) {
    const uint32_t s = uint32_t{a} + b;
    return static_cast<unsigned char>(s < 250 ? s : 250);
}

struct dual_map_rule {
    const unsigned char *map1, *map2;

    template <bool Checked>
    [[gnu::always_inline]] void span(unsigned char *row, int32_t x1, int32_t x2, const double (&q)[5],
                                     const double (&d)[5]) const {
        const unsigned char *m1 = map1, *m2 = map2;
        if (Checked && !raster::within_plain_limit(q, d, x2 - x1)) {
            raster::each_pixel(row, x1, x2, q, d, [m1, m2](const double(&v)[5]) -> unsigned char {
                if (v[4] <= 0) return 0;
                return capped_sum(raster::map_byte(m1, v[0], v[1]), raster::map_byte(m2, v[2], v[3]));
            });
            return;
        }
        raster::map_position v1(q[0], q[1]), v2(q[2], q[3]);
        const raster::map_position step1(d[0], d[1]), step2(d[2], d[3]);
        double z = q[4];
        const double dz = d[4];
        raster::short_span(row, x1, x2, [&] {
            const unsigned char c = z <= 0 ? 0 : capped_sum(v1.in(m1), v2.in(m2));
            v1.add(step1);
            v2.add(step2);
            z += dz;
            return c;
        });
    }
};

// A lambda, as tesk_env's coordinates are, so that the walk inlines it.
constexpr auto dual_map_coordinates = [](const vertex *P, double (&q)[5]) {
    q[0] = raster::map_coordinate(P->nx);
    q[1] = raster::map_coordinate(P->ny);
    q[2] = raster::map_coordinate(P->nx2);
    q[3] = raster::map_coordinate(P->ny2);
    q[4] = P->nz2;
};

}  // namespace

void triangle(vertex *P1, vertex *P2, vertex *P3, raster::band rows) {
    // The maps taken once: the frame's stores could otherwise be the global pointers'.
    raster::walk_triangle<5>(P1, P2, P3, dual_map_coordinates, dual_map_rule{env_map, env_map2}, rows);
}

void draw_list(const sort_face *faces) {
    static raster::corner_table<5> corners;
    raster::in_bands(
        faces, [](const vertex *lowest, const vertex *highest) { corners.fill(lowest, highest, dual_map_coordinates); },
        [faces](raster::band rows) {
            const dual_map_rule rule{env_map, env_map2};
            raster::walk_listed(faces, rows, corners, dual_map_coordinates, rule);
        });
}

int32_t carried_at(const sort_face *faces, int32_t x, int32_t y, double (&q)[5]) {
    return raster::carried_at<5>(faces, dual_map_coordinates, x, y, q);
}

}  // namespace teskenv2
