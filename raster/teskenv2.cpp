// teskenv2's triangle: coordinates of both shading maps and the second normal's z carried
// linearly; the two map bytes added and capped at 250 where that z is above 0.
#include <cstdint>

#include "initcode.h"
#include "program.h"
#include "raster.h"
#include "walk.h"

namespace teskenv2 {

void triangle(vertex *P1, vertex *P2, vertex *P3) {
    raster::walk_triangle<5>(
        P1, P2, P3,
        [](const vertex *P, double(&q)[5]) {
            q[0] = raster::map_coordinate(P->nx);
            q[1] = raster::map_coordinate(P->ny);
            q[2] = raster::map_coordinate(P->nx2);
            q[3] = raster::map_coordinate(P->ny2);
            q[4] = P->nz2;
        },
        // The maps taken once: the frame's stores could otherwise be the global pointers'.
        [map1 = env_map, map2 = env_map2](const double(&q)[5]) -> unsigned char {
            if (q[4] <= 0) return 0;
            // Two bytes added in 16 bits: at most 510, never wrapping.
            uint16_t s = static_cast<uint16_t>(raster::map_byte(map1, q[0], q[1]) + raster::map_byte(map2, q[2], q[3]));
            return s >= 250 ? 250 : static_cast<unsigned char>(s);
        });
}

}  // namespace teskenv2
