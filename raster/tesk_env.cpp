// tesk_env's triangle: two shading-map coordinates carried linearly, the env_map byte copied.
#include "initcode.h"
#include "raster.h"
#include "walk.h"

namespace tesk_env {

void triangle(vertex *P1, vertex *P2, vertex *P3) {
    raster::walk_triangle<2>(
        P1, P2, P3,
        [](const vertex *P, double (&q)[2]) {
            q[0] = raster::map_coordinate(P->nx);
            q[1] = raster::map_coordinate(P->ny);
        },
        [](const double (&q)[2]) { return raster::map_byte(env_map, q[0], q[1]); });
}

}  // namespace tesk_env
