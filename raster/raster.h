// The triangle routines of the four programs; each walks the triangle row by row with the
// shared walk and writes its spans into screen2. Each program's draw_list draws a sorted draw
// list with them, on several threads where that pays (bands.h).
#pragma once

#include <cstdint>

#include "datatype.h"
#include "family.h"

namespace raster {
constexpr int32_t screen_rows = 200;

// The columns of one row that nearer triangles have taken, when a frame is drawn nearest first:
// bit x % 64 of word x / 64 is column x.
struct alignas(64) row_coverage {
    uint64_t taken[5];
    int32_t prefix;  // columns 1 up to 1 + prefix are all taken
};

// The rows a triangle of the draw list reaches, top up to, not including, bottom, clamped to the
// screen's 0 .. 200: what a band needs to pass over a triangle without reading its corners.
struct row_extent {
    int16_t top, bottom;
};

// The rows a walk may write: top up to, not including, bottom. The frame's drawable rows are
// 1 .. 199; a walk limited to a band computes every value exactly as the whole walk does.
struct band {
    int32_t top = 1;
    int32_t bottom = 200;
    // Where the walk counts the work of each row it draws, for the cutting of later frames; null
    // when nobody asks.
    int32_t *work = nullptr;
    // Null: the draw list is drawn in its order, farthest first, each triangle over the ones
    // before it. Otherwise, by row: the list is drawn nearest first, and a triangle draws only
    // the pixels no nearer triangle has taken, and takes them. Either way every pixel ends with
    // the value of the last triangle in the list that reaches it, computed the same way.
    row_coverage *covered = nullptr;
    // Null, or the rows each entry of the draw list reaches, by its place in the list: a band
    // passes over those outside it unread. The corners lie in the cache of the core that turned
    // and projected them, and a band that read every triangle's would fetch them all.
    const row_extent *extents = nullptr;
};
}  // namespace raster

namespace tesk_env {
// Two shading-map coordinates carried linearly; every pixel copies the env_map byte there.
void triangle(vertex *P1, vertex *P2, vertex *P3, raster::band rows = {});
// Every triangle of the draw list, in list order, up to its terminator.
void draw_list(const sort_face *faces);
}

namespace teskenv2 {
// Coordinates of both maps and the second normal's z carried; the two map bytes added, capped at 250.
void triangle(vertex *P1, vertex *P2, vertex *P3, raster::band rows = {});
void draw_list(const sort_face *faces);
}

namespace teskfake {
// The map-space normal carried and renormalised per pixel, then looked up in env_map.
void triangle(vertex *P1, vertex *P2, vertex *P3, vertex *L, raster::band rows = {});
void draw_list(const sort_face *faces, vertex *L);
unsigned char phong(double Nx, double Ny, double Nz, vertex *L);
}

namespace teskreal {
// The view-space normal carried and lit per pixel: diffuse plus a 12th-power highlight.
void triangle(vertex *P1, vertex *P2, vertex *P3, vertex *L, raster::band rows = {});
void draw_list(const sort_face *faces, vertex *L);
unsigned char phong(double Nx, double Ny, double Nz, vertex *L);
}

// The triangle routine of a pixel rule, for what serves every program alike (the fuzz target, the
// benchmarks); each program's draw_faces calls its own directly. L is unused by the rules that
// take no lamp.
void draw_triangle(pixel_rule rule, vertex *P1, vertex *P2, vertex *P3, vertex *L);
// The same for a whole draw list: the rule's draw_list.
void draw_list(pixel_rule rule, const sort_face *faces, vertex *L);
