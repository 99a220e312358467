// The pixel inspector's read of the walk: the values a triangle's walk carries at one pixel, found
// by walking the triangles of a draw list again over that pixel's row with a rule that colours
// nothing and keeps the values at the pixel. A walk of its own, so the drawing walks stay as they
// are; the values are the drawing walk's, since a walk limited to one row makes every addition a
// whole walk makes.
#pragma once

#include <cstdint>

#include "datatype.h"
#include "family.h"
#include "walk.h"

namespace raster {

// Named values of one pixel, in the order a learner reads them.
struct pixel_story {
    static constexpr int most = 24;
    struct value {
        const char *name;
        double number;
        bool whole;  // an integer: written without a fraction
    };
    int count = 0;
    value values[most];
    void add(const char *name, double number) { values[count++] = {name, number, false}; }
    void add_whole(const char *name, int64_t number) { values[count++] = {name, static_cast<double>(number), true}; }
};

// Keeps the carried values at column x of the spans it is handed; colours nothing.
template <int N>
struct probe_rule {
    int32_t x;
    double *out;
    bool *hit;

    template <bool Checked>
    void span(unsigned char *, int32_t x1, int32_t x2, const double (&q)[N], const double (&d)[N]) const {
        if (x < x1 || x >= x2) return;
        // One addition a column, as every pixel rule steps its span.
        double v[N];
        for (int i = 0; i < N; i++) v[i] = q[i];
        for (int32_t c = x1; c < x; c++)
            for (int i = 0; i < N; i++) v[i] += d[i];
        for (int i = 0; i < N; i++) out[i] = v[i];
        *hit = true;
    }
};

// The place in the draw list of the last triangle that draws pixel (x, y), with the values carried
// there in q; -1 when none does.
template <int N, class Form>
int32_t carried_at(const sort_face *faces, Form form, int32_t x, int32_t y, double (&q)[N]) {
    int32_t found = -1;
    band row;
    row.top = y;
    row.bottom = y + 1;
    for (int32_t i = 0; faces[i].address; i++) {
        const face *f = faces[i].address;
        bool hit = false;
        double v[N];
        walk_triangle<N>(f->P1, f->P2, f->P3, form, probe_rule<N>{x, v, &hit}, row);
        if (hit) {
            found = i;
            for (int k = 0; k < N; k++) q[k] = v[k];
        }
    }
    return found;
}

// The story of pixel (x, y) of a frame drawn from the draw list by the rule: the place in the list
// of the triangle that set it, or -1 when none did (story then untouched), and the rule's values
// there, ending with the palette index written. L is the lamp, which only teskreal reads.
int32_t inspect_faces(pixel_rule rule, const sort_face *faces, const vertex &L, int32_t x, int32_t y,
                      pixel_story &story);

}  // namespace raster

namespace tesk_env {
int32_t carried_at(const sort_face *faces, int32_t x, int32_t y, double (&q)[2]);
}
namespace teskenv2 {
int32_t carried_at(const sort_face *faces, int32_t x, int32_t y, double (&q)[5]);
}
namespace teskfake {
int32_t carried_at(const sort_face *faces, int32_t x, int32_t y, double (&q)[3]);
}
namespace teskreal {
int32_t carried_at(const sort_face *faces, int32_t x, int32_t y, double (&q)[3]);
}
