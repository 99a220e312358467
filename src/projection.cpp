// Perspective projection, the back-face test with its depth key, and the depth order.
#include <cstdint>

#include "common.h"
#include "graphics.h"
#include "numeric.h"

namespace {

// Projected coordinates are kept within this bound so that every difference the rasterisers
// and the back-face test take of two of them fits in 32 bits.
constexpr double projection_limit = 1073741823.0;

bool projectable(double v) { return v > -projection_limit && v < projection_limit; }

}  // namespace

void to_2d(vertex *v) {
    static int32_t d = 300;
    static bool first = true;
    static int32_t xadd, yadd;
    if (first) {
        xadd = getmaxx() / 2;
        yadd = getmaxy() / 2;
        first = false;
    }
    double q = v->z + d + 1000.0;
    // At or behind the eye there is no image; nor is there one that leaves the 32-bit screen.
    if (!(q > 0)) {
        v->drawx = v->drawy = unprojected;
        return;
    }
    double sx = v->x * d / q + xadd;
    double sy = v->y * d / q + yadd;
    if (!projectable(sx) || !projectable(sy)) {
        v->drawx = v->drawy = unprojected;
        return;
    }
    v->drawx = static_cast<int32_t>(sx);
    v->drawy = static_cast<int32_t>(sy);
}

int32_t test_visibility(face *faces, sort_face *sort_faces, int32_t no) {
    int32_t index = 0;
    for (int32_t a = 0; a < no; a++) {
        const vertex *P1 = faces[a].P1, *P2 = faces[a].P2, *P3 = faces[a].P3;
        // A face with a corner that has no image is left out of the frame.
        if (P1->drawx == unprojected || P2->drawx == unprojected || P3->drawx == unprojected) continue;
        int32_t v1x = wrap_sub(P2->drawx, P1->drawx), v1y = wrap_sub(P2->drawy, P1->drawy);
        int32_t v2x = wrap_sub(P2->drawx, P3->drawx), v2y = wrap_sub(P2->drawy, P3->drawy);
        int32_t Nz = wrap_sub(wrap_mul(v1x, v2y), wrap_mul(v1y, v2x));
        if (Nz > 0) {
            sort_faces[index].address = faces + a;
            sort_faces[index].distance = saturate_to_int32(P1->z + P2->z + P3->z);
            index++;
        }
    }
    sort_faces[index].address = nullptr;
    return index;
}

int sortfn(const void *p1, const void *p2) {
    const sort_face *a = static_cast<const sort_face *>(p1);
    const sort_face *b = static_cast<const sort_face *>(p2);
    if (a->distance > b->distance) return -1;
    if (a->distance < b->distance) return 1;
    return 0;
}
