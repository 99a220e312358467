// The corners of a frame's draw list as the walk of a frame cut into bands reads them: a small
// record a vertex, holding its pixel and the values carried from it, filled once a frame before
// the bands begin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common.h"
#include "datatype.h"

namespace raster {

// A vertex keeps its pixel and its normals in two or three cache lines of its 136 bytes; a
// record keeps what the walk reads of it in 24 to 48. The vertices were just turned and projected
// on the caller's core: a band on another core fetches far fewer lines from the records than it
// would from them.
template <int N>
struct corner {
    int32_t drawx, drawy;
    double q[N];
};

template <int N>
inline bool has_image(const corner<N> &c) {
    return !(c.drawx == unprojected && c.drawy == unprojected);
}

// The record of vertex P, its values by form(P, q), the walk's own function of a vertex.
template <int N, class Form>
[[gnu::always_inline]] inline corner<N> record_of(const vertex *P, Form form) {
    corner<N> c;
    c.drawx = P->drawx;
    c.drawy = P->drawy;
    form(P, c.q);
    return c;
}

// The walk's form for records: the values as recorded.
template <int N>
inline constexpr auto recorded = [](const corner<N> *c, double (&q)[N]) {
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) q[i] = c->q[i];
};

// The records of every vertex from the lowest to the highest one the faces of a draw list name,
// all of one vertex array, the program's.
template <int N>
class corner_table {
public:
    // The records of the vertices from lowest to highest, of one array; none where lowest is null.
    template <class Form>
    void fill(const vertex *lowest, const vertex *highest, Form form) {
        base_ = lowest;
        records_.resize(lowest ? static_cast<std::size_t>(highest - lowest) + 1 : 0);
        corner<N> *out = records_.data();
        for (std::size_t i = 0; i < records_.size(); i++) out[i] = record_of<N>(lowest + i, form);
    }

    const corner<N> *of(const vertex *P) const { return records_.data() + (P - base_); }
    void prefetch(const vertex *P) const { __builtin_prefetch(of(P)); }

private:
    const vertex *base_ = nullptr;
    std::vector<corner<N>> records_;
};

}  // namespace raster
