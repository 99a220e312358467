// tesk_env's triangle: two shading-map coordinates carried linearly, the env_map byte copied.
#include "initcode.h"
#include "raster.h"
#include "walk.h"

namespace tesk_env {

void triangle(vertex *P1, vertex *P2, vertex *P3) {
    raster::walk_triangle<2>(
        P1, P2, P3,
        [](const vertex *P, double(&q)[2]) {
            q[0] = raster::map_coordinate(P->nx);
            q[1] = raster::map_coordinate(P->ny);
        },
        // The map taken once: the frame's stores could otherwise be the global pointer's.
        [map = env_map](const double(&q)[2]) { return raster::map_byte(map, q[0], q[1]); });
}

}  // namespace tesk_env
