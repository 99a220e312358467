// tesk_env's triangle: two shading-map coordinates carried linearly, the env_map byte copied.
#include "initcode.h"
#include "numeric.h"
#include "raster.h"
#include "walk.h"

namespace tesk_env {

void triangle(vertex *P1, vertex *P2, vertex *P3) {
    raster::walk_triangle<2>(
        P1, P2, P3,
        [](const vertex *P, double (&q)[2]) {
            q[0] = P->nx * 127.5f + 127.5f;
            q[1] = P->ny * 127.5f + 127.5f;
        },
        [](const double (&q)[2]) {
            uint16_t index = static_cast<uint16_t>(trunc_mod65536(q[0]) * 256 + trunc_mod65536(q[1]));
            return env_map[index];
        });
}

}  // namespace tesk_env
