// The triangle walk all four rasterisers share. It carries N quantities from the corners
// across the triangle, row by row, and hands every on-screen pixel to a pixel rule.
//
// The arithmetic is the required walk's, step for step: slopes per edge over the row count,
// the per-pixel increments taken once at the row of the middle corner, one addition per row
// and per pixel, no sub-pixel correction, the bottom row and the right end column never drawn,
// column 0 and row 0 never written. Each quantity goes through exactly the additions the walk
// prescribes for it, so carrying quantities side by side changes no result.
//
// Cost stays bounded for any corners: rows below the screen and columns right of it are not
// walked (nothing there is drawn, and the values carried are per span), and a run of more than
// exact_run rows above the screen or columns left of it is jumped by one multiplication
// instead of that many additions. Triangles within exact_run pixels of the screen never jump,
// so their pixels are exactly the walk's.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

#include "common.h"
#include "datatype.h"
#include "numeric.h"

namespace raster {

constexpr int32_t screen_width = 320;
constexpr int32_t screen_height = 200;
constexpr int32_t exact_run = 32768;

// A map-space component from -1 to 1 as a shading-map coordinate from 0 to 255 (single-precision
// factor and offset, double arithmetic).
inline double map_coordinate(double n) { return n * 127.5f + 127.5f; }

// The byte of a 256 x 256 shading map at row trunc(r), column trunc(c), the index taken
// modulo 65536: a column of 256 is column 0 of the next row, row 256 is row 0.
inline unsigned char map_byte(const unsigned char *map, double r, double c) {
    return map[static_cast<uint16_t>(trunc_mod65536(r) * 256 + trunc_mod65536(c))];
}

// The values of one side (or one span end): x and the N carried quantities.
template <int N>
struct side {
    double x;
    double q[N];
};

// One span: columns trunc(left.x) up to, not including, trunc(right_x), on row y. The pixel
// rule sees the carried quantities at each column and returns the colour index.
template <int N, class Pixel>
[[gnu::always_inline]] inline void line(side<N> left, double right_x, int32_t y, const double (&d)[N], Pixel &pixel) {
    if (y <= 0 || y >= screen_height) return;
    int32_t x1 = saturate_to_int32(left.x);
    int32_t x2 = saturate_to_int32(right_x);
    if (x2 > screen_width) x2 = screen_width;
    if (x1 < 1 - exact_run && x1 < x2) {
        // Far left of the screen: arrive at column 0 in one step.
        double k = static_cast<double>(0 - static_cast<int64_t>(x1));
        for (int i = 0; i < N; i++) left.q[i] += k * d[i];
        x1 = 0;
    }
    // Columns up to 0 are never written, but their additions still count.
    for (; x1 < x2 && x1 <= 0; x1++)
        for (int i = 0; i < N; i++) left.q[i] += d[i];
    // Local copies stay in registers: a byte store may alias anything that lives in memory.
    double step[N];
    for (int i = 0; i < N; i++) step[i] = d[i];
    Pixel rule = pixel;
    unsigned char *row = screen2 + y * screen_width;
    for (; x1 < x2; x1++) {
        row[x1] = rule(left.q);
        for (int i = 0; i < N; i++) left.q[i] += step[i];
    }
}

// Advances a side by its per-row steps: one row, the walk's own addition.
template <int N>
void advance(side<N> &s, const side<N> &step) {
    s.x += step.x;
    for (int i = 0; i < N; i++) s.q[i] += step.q[i];
}

// Advances a side k rows at once, for the jump over a far run.
template <int N>
void advance_by(side<N> &s, const side<N> &step, double k) {
    s.x += k * step.x;
    for (int i = 0; i < N; i++) s.q[i] += k * step.q[i];
}

// Walks the triangle. form(P, q) fills the N quantities of corner P; pixel(q) gives the colour.
template <int N, class Form, class Pixel>
void walk_triangle(vertex *P1, vertex *P2, vertex *P3, Form form, Pixel pixel) {
    vertex *temp;
    if (P1->drawy > P2->drawy) {
        temp = P1;
        P1 = P2;
        P2 = temp;
    }
    if (P1->drawy > P3->drawy) {
        temp = P1;
        P1 = P3;
        P3 = temp;
    }
    if (P2->drawy > P3->drawy) {
        temp = P2;
        P2 = P3;
        P3 = temp;
    }
    assert(P1->drawx != unprojected && P2->drawx != unprojected && P3->drawx != unprojected);

    double q1[N], q2[N], q3[N];
    form(P1, q1);
    form(P2, q2);
    form(P3, q3);

    // Row counts and x differences are 32-bit in the walk; taken in 64 bits they are the same
    // numbers wherever those fit, and defined for any two corners.
    int64_t dy12 = int64_t{P2->drawy} - P1->drawy;
    int64_t dy13 = int64_t{P3->drawy} - P1->drawy;
    int64_t dy23 = int64_t{P3->drawy} - P2->drawy;
    if (dy13 == 0) return;

    side<N> d12{}, d13{}, d23{};
    if (dy12 > 0) {
        d12.x = static_cast<double>(int64_t{P2->drawx} - P1->drawx) / dy12;
        for (int i = 0; i < N; i++) d12.q[i] = (q2[i] - q1[i]) / dy12;
    }
    d13.x = static_cast<double>(int64_t{P3->drawx} - P1->drawx) / dy13;
    for (int i = 0; i < N; i++) d13.q[i] = (q3[i] - q1[i]) / dy13;
    if (dy23 > 0) {
        d23.x = static_cast<double>(int64_t{P3->drawx} - P2->drawx) / dy23;
        for (int i = 0; i < N; i++) d23.q[i] = (q3[i] - q2[i]) / dy23;
    }

    // The widest row: the long edge on the row of P2.
    double p4x = P1->drawx + dy12 * d13.x;
    double dx = p4x - P2->drawx;
    if (dx == 0) return;
    double d[N];
    for (int i = 0; i < N; i++) {
        double p4q = q1[i] + dy12 * d13.q[i];
        d[i] = (p4q - q2[i]) / dx;
    }

    side<N> l, p;
    l.x = p.x = P1->drawx;
    for (int i = 0; i < N; i++) l.q[i] = p.q[i] = q1[i];
    side<N> dl = d12;
    const side<N> &dp = d13;
    int32_t yline = P1->drawy;

    auto emit = [&] {
        if (l.x < p.x)
            line<N>(l, p.x, yline, d, pixel);
        else
            line<N>(p, l.x, yline, d, pixel);
    };
    // Rows from yline up to, not including, end; rows from the bottom of the screen on draw
    // nothing and are not walked.
    auto half = [&](int32_t end) {
        if (end > screen_height) end = screen_height;
        if (yline < 1 - exact_run && yline < end) {
            // Far above the screen: arrive at row 0, or at the end of this half, in one step.
            int32_t target = end < 0 ? end : 0;
            double k = static_cast<double>(static_cast<int64_t>(target) - yline);
            advance_by(l, dl, k);
            advance_by(p, dp, k);
            yline = target;
        }
        while (yline < end) {
            emit();
            advance(l, dl);
            advance(p, dp);
            yline += 1;
        }
    };

    half(P2->drawy);
    l.x = P2->drawx;
    for (int i = 0; i < N; i++) l.q[i] = q2[i];
    dl = d23;
    half(P3->drawy);
}

// The triangle of teskfake and teskreal: the corners' nx, ny, nz carried as they are, every
// pixel given by the program's phong(Nx, Ny, Nz, L).
template <class Phong>
void walk_normals(vertex *P1, vertex *P2, vertex *P3, vertex *L, Phong phong) {
    walk_triangle<3>(
        P1, P2, P3,
        [](const vertex *P, double(&q)[3]) {
            q[0] = P->nx;
            q[1] = P->ny;
            q[2] = P->nz;
        },
        [L, phong](const double(&q)[3]) { return phong(q[0], q[1], q[2], L); });
}

}  // namespace raster
