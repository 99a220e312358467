// The walk of a draw list: the triangles of the list that reach a band, in list order or nearest
// first, their corners read from the vertices or from the corners' records.
#pragma once

#include <cstdint>
#include <vector>

#include "corners.h"
#include "datatype.h"
#include "raster.h"
#include "walk.h"

namespace raster {

// Where the walk of a draw list reads a triangle's corners: from the vertices themselves, whose
// screen position and normals lie in two cache lines of each.
struct vertex_corners {
    const vertex *of(const vertex *P) const { return P; }
    void prefetch(const vertex *P) const {
        __builtin_prefetch(&P->drawx);
        __builtin_prefetch(&P->nx);
    }
};

// Calls draw(P1, P2, P3) with the corners, as corners.of gives them, of every entry of the draw
// list up to its terminator, or, where the band carries the list's extents, of every entry that
// reaches its rows: in list order, or from the last entry back to the first when the band draws
// nearest first. While one triangle is drawn, the next one's corners are asked for.
template <class Corners, class Draw>
[[gnu::always_inline]] inline void each_listed(const sort_face *faces, const band &rows, const Corners &corners,
                                               Draw draw) {
    auto prefetch = [&](const face *g) {
        corners.prefetch(g->P1);
        corners.prefetch(g->P2);
        corners.prefetch(g->P3);
    };
    auto draw_face = [&](const face *f) { draw(corners.of(f->P1), corners.of(f->P2), corners.of(f->P3)); };
    if (const row_extent *extents = rows.extents) {
        int16_t count = 0;
        while (faces[count].address) count++;
        // A band's own entries, gathered first without a branch on each: along the list, which is
        // in depth order, whether a triangle reaches the band is as good as random.
        static thread_local std::vector<int16_t> mine;
        if (mine.size() < static_cast<size_t>(count)) mine.resize(static_cast<size_t>(count));
        int16_t k = 0;
        for (int16_t i = 0; i < count; i++) {
            mine[static_cast<size_t>(k)] = i;
            k = static_cast<int16_t>(k + ((extents[i].bottom > rows.top) & (extents[i].top < rows.bottom)));
        }
        auto entry = [&](int16_t m) { return faces[mine[static_cast<size_t>(m)]].address; };
        if (!rows.covered) {
            for (int16_t m = 0; m < k; m++) {
                if (m + 1 < k) prefetch(entry(static_cast<int16_t>(m + 1)));
                draw_face(entry(m));
            }
        } else {
            for (int16_t m = static_cast<int16_t>(k - 1); m >= 0; m--) {
                if (m > 0) prefetch(entry(static_cast<int16_t>(m - 1)));
                draw_face(entry(m));
            }
        }
        return;
    }
    if (!rows.covered) {
        for (int16_t i = 0; faces[i].address; i++) {
            if (faces[i + 1].address) prefetch(faces[i + 1].address);
            draw_face(faces[i].address);
        }
        return;
    }
    int16_t count = 0;
    while (faces[count].address) count++;
    for (int16_t i = static_cast<int16_t>(count - 1); i >= 0; i--) {
        if (i > 0) prefetch(faces[i - 1].address);
        draw_face(faces[i].address);
    }
}

// Walks a band's triangles of the draw list. Where the frame is cut into several bands, the walk
// reads the corners' records, which the caller's core filled before the bands began (the bands'
// prepare step): the vertices were just written by that core, and their scattered lines would cross
// to every band's. Where the frame is drawn whole, it reads the vertices, already in its cache.
template <int N, class Form, class Rule>
void walk_listed(const sort_face *faces, const band &rows, const corner_table<N> &corners, Form form,
                 const Rule &rule) {
    if (rows.extents)
        each_listed(faces, rows, corners, [&](const corner<N> *P1, const corner<N> *P2, const corner<N> *P3) {
            walk_triangle<N>(P1, P2, P3, recorded<N>, rule, rows);
        });
    else
        each_listed(faces, rows, vertex_corners{}, [&](const vertex *P1, const vertex *P2, const vertex *P3) {
            walk_triangle<N>(P1, P2, P3, form, rule, rows);
        });
}

}  // namespace raster
