// The one triangle walk every rasteriser shares. It carries N quantities from the corners across
// the triangle, row by row, and hands every span on the screen to a pixel rule.
//
// The arithmetic is the old programs' own, step for step: slopes per edge over the row count,
// the per-pixel increments taken once at the row of the middle corner, one addition per row
// and per pixel, no sub-pixel correction, the bottom row and the right end column never drawn,
// column 0 and row 0 never written. Each quantity goes through exactly the additions the walk
// makes for it, so carrying quantities side by side changes no result.
//
// Cost stays bounded for any corners: rows below the band drawn and columns right of the
// screen are not walked (nothing there is drawn, and the values carried are per span), and a
// long run of rows above it or of columns left of the screen is crossed by add_repeatedly,
// which gives the additions' own result without doing them one by one.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "common.h"
#include "corners.h"
#include "coverage.h"
#include "datatype.h"
#include "port/numeric.h"
#include "raster.h"
#include "spans.h"
#include "stepping.h"

namespace raster {

// The small loops over the N carried quantities are unrolled throughout (GCC's -O2 leaves a
// loop of 5 rolled), so that every quantity lives in a register of its own.

// What a span costs besides its pixels, in pixels, as the rows' work is counted (band::work).
constexpr int32_t span_work = 4;

// The values of one side (or one span end): x and the N carried quantities.
template <int N>
struct side {
    double x;
    double q[N];
};

// What walk_rows needs of a triangle once it is set up.
template <int N>
struct triangle_setup {
    side<N> top;            // P1: where both sides start
    side<N> middle;         // P2: where the short side starts again
    side<N> d12, d13, d23;  // per-row steps of the three edges
    double d[N];            // per-pixel increments
    int32_t y1, y2, y3;     // rows of the sorted corners
};

// Advances a side k rows at once.
template <int N>
[[gnu::always_inline]] inline void advance_rows(side<N> &s, const side<N> &step, int64_t k) {
    if (k <= short_run) {
        for (int64_t j = 0; j < k; j++) {
            s.x += step.x;
#pragma GCC unroll 8
            for (int i = 0; i < N; i++) s.q[i] += step.q[i];
        }
    } else {
        s.x = add_repeatedly(s.x, step.x, static_cast<uint64_t>(k));
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) s.q[i] = add_repeatedly(s.q[i], step.q[i], static_cast<uint64_t>(k));
    }
}

// Rows yline up to end of one half of the walk: those above the band crossed without drawing,
// those in it drawn, those below it left. Everything is passed by reference into one inlined
// body, so the sides stay in registers: a byte store could otherwise be any of them.
template <bool Checked, bool Covered, int N, class Rule>
[[gnu::always_inline]] inline void walk_half(side<N> &l, side<N> &p, const side<N> &dl, const side<N> &dp,
                                             int32_t &yline, int32_t end, band rows, const double (&d)[N],
                                             const Rule &rule, unsigned char *frame) {
    const int32_t first = end < rows.top ? end : rows.top;
    if (yline < first) {
        int64_t k = int64_t{first} - yline;
        advance_rows(l, dl, k);
        advance_rows(p, dp, k);
        yline = first;
    }
    const int32_t last = end < rows.bottom ? end : rows.bottom;
    for (; yline < last; yline++) {
        // The left end comes first, with its own values.
        const bool short_left = l.x < p.x;
        const double xl = short_left ? l.x : p.x;
        const double xr = short_left ? p.x : l.x;
        int32_t x1, x2;
        if constexpr (Checked) {
            x1 = saturate_to_int32(xl);
            x2 = saturate_to_int32(xr);
        } else {
            x1 = static_cast<int32_t>(xl);
            x2 = static_cast<int32_t>(xr);
        }
        if (x2 > screen_width) x2 = screen_width;
        if (x2 > 1 && x1 < x2) {
            if constexpr (Covered) {
                draw_uncovered<Checked>(rows.covered[yline], frame + yline * screen_width, x1, x2,
                                        short_left ? l.q : p.q, d, rule);
            } else {
                double q[N];
#pragma GCC unroll 8
                for (int i = 0; i < N; i++) q[i] = short_left ? l.q[i] : p.q[i];
                // Columns up to 0 are never written, but their additions still count.
                if (x1 < 1) {
                    skip(q, d, int64_t{1} - x1);
                    x1 = 1;
                }
                rule.template span<Checked>(frame + yline * screen_width, x1, x2, q, d);
            }
            if (rows.work) rows.work[yline] += x2 - (x1 < 1 ? 1 : x1) + span_work;
        }
        l.x += dl.x;
        p.x += dp.x;
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) {
            l.q[i] += dl.q[i];
            p.q[i] += dp.q[i];
        }
    }
}

// The two halves of the walk over the rows of the band. Checked: the values may be anything, and
// every conversion to an integer is range-checked; otherwise the triangle's set-up has shown
// that none needs it. The halves share one copy of the row loop.
template <bool Checked, bool Covered, int N, class Rule>
[[gnu::always_inline]] inline void walk_rows(const triangle_setup<N> &t, const Rule &rule, band rows) {
    unsigned char *const frame = screen2;
    side<N> l = t.top, p = t.top;
    side<N> dl = t.d12;
    const side<N> d13 = t.d13;
    double d[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) d[i] = t.d[i];
    int32_t yline = t.y1, end = t.y2;
#pragma GCC unroll 1
    for (int half = 0; half < 2; half++) {
        walk_half<Checked, Covered>(l, p, dl, d13, yline, end, rows, d, rule, frame);
        if (half == 1 || yline >= rows.bottom) break;
        l = t.middle;
        dl = t.d23;
        end = t.y3;
    }
}

// A triangle whose values need range checks: rare, and kept out of the common path's way.
template <int N, class Rule>
[[gnu::noinline, gnu::cold]] void walk_checked_rows(const triangle_setup<N> &t, const Rule &rule, band rows) {
    walk_rows<true, false>(t, rule, rows);
}

// A triangle drawn nearest first: only in frames slow enough to be worth it, and kept out of
// the way of the usual ones.
template <int N, class Rule>
[[gnu::noinline]] void walk_covered_rows(const triangle_setup<N> &t, const Rule &rule, band rows, bool plain) {
    if (plain)
        walk_rows<false, true>(t, rule, rows);
    else
        walk_rows<true, true>(t, rule, rows);
}

// Walks the triangle over the rows of the band. Its corners are vertices or their records, and
// form(P, q) fills the N quantities of corner P;
// rule.span<Checked>(row, x1, x2, q, d) colours columns x1 .. x2 - 1 of a row (1 <= x1 < x2 <= 320)
// from the values q at x1 and the increments d.
template <int N, class Corner, class Form, class Rule>
void walk_triangle(const Corner *P1, const Corner *P2, const Corner *P3, Form form, const Rule &rule,
                   const band &of_list) {
    // Taken by reference and copied here: a band passed by value is rebuilt on the stack at every
    // call, and read back whole before its parts are stored, which stalls the call.
    band rows = of_list;
    if (rows.top < 1) rows.top = 1;
    if (rows.bottom > screen_height) rows.bottom = screen_height;
    // Rows lowest .. highest - 1 are the triangle's; none of them in the band, nothing to do. Seen
    // before the corners are sorted, without a branch on their order: most triangles a band meets
    // lie outside it.
    {
        const int32_t a = P1->drawy, b = P2->drawy, c = P3->drawy;
        const int32_t lowest = std::min(a, std::min(b, c)), highest = std::max(a, std::max(b, c));
        if (highest <= rows.top || lowest >= rows.bottom) return;
        // Drawn nearest first, a triangle whose rows nearer ones have all taken whole would draw
        // nothing; its values are its own, so nothing else needs them either.
        if (rows.covered && all_rows_taken(rows.covered, std::max(lowest, rows.top), std::min(highest, rows.bottom)))
            return;
    }
    const Corner *temp;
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
    assert(has_image(*P1) && has_image(*P2) && has_image(*P3));

    triangle_setup<N> t;
    double q1[N], q2[N], q3[N];
    form(P1, q1);
    form(P2, q2);
    form(P3, q3);

    // Row counts and x differences are 32-bit in the walk; taken in 64 bits they are the same
    // numbers wherever those fit, and the true differences where a 32-bit one would wrap.
    int64_t dy12 = int64_t{P2->drawy} - P1->drawy;
    int64_t dy13 = int64_t{P3->drawy} - P1->drawy;
    int64_t dy23 = int64_t{P3->drawy} - P2->drawy;
    if (dy13 == 0) return;

    t.d12 = {};
    t.d23 = {};
    if (dy12 > 0) {
        t.d12.x = static_cast<double>(int64_t{P2->drawx} - P1->drawx) / dy12;
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) t.d12.q[i] = (q2[i] - q1[i]) / dy12;
    }
    t.d13.x = static_cast<double>(int64_t{P3->drawx} - P1->drawx) / dy13;
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) t.d13.q[i] = (q3[i] - q1[i]) / dy13;
    if (dy23 > 0) {
        t.d23.x = static_cast<double>(int64_t{P3->drawx} - P2->drawx) / dy23;
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) t.d23.q[i] = (q3[i] - q2[i]) / dy23;
    }

    // The widest row: the long edge on the row of P2.
    double p4x = P1->drawx + dy12 * t.d13.x;
    double dx = p4x - P2->drawx;
    if (dx == 0) return;
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) {
        double p4q = q1[i] + dy12 * t.d13.q[i];
        t.d[i] = (p4q - q2[i]) / dx;
    }

    t.top.x = P1->drawx;
    t.middle.x = P2->drawx;
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) {
        t.top.q[i] = q1[i];
        t.middle.q[i] = q2[i];
    }
    t.y1 = P1->drawy;
    t.y2 = P2->drawy;
    t.y3 = P3->drawy;

    // A triangle near the screen needs no range check anywhere: its sides' values lie between
    // its corners' (the drift of at most 2^21 additions is far below a unit), its spans are at
    // most as wide as the triangle, and their values stay within the corners' plus a span's width
    // of increments.
    constexpr int32_t near = 1 << 20;
    int32_t xmin = P1->drawx, xmax = P1->drawx;
    if (P2->drawx < xmin) xmin = P2->drawx;
    if (P2->drawx > xmax) xmax = P2->drawx;
    if (P3->drawx < xmin) xmin = P3->drawx;
    if (P3->drawx > xmax) xmax = P3->drawx;
    bool plain = xmin > -near && xmax < near && P1->drawy > -near && P3->drawy < near;
    if (plain) {
        // short_span takes a span's values up to 7 columns past its end.
        const double width = static_cast<double>(xmax - xmin + 9);
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) {
            const double reach = width * std::fabs(t.d[i]);
            // Each comparison is false for a NaN.
            plain &= std::fabs(q1[i]) + reach < plain_limit && std::fabs(q2[i]) + reach < plain_limit &&
                     std::fabs(q3[i]) + reach < plain_limit;
        }
    }
    if (rows.covered)
        walk_covered_rows(t, rule, rows, plain);
    else if (plain)
        walk_rows<false, false>(t, rule, rows);
    else
        walk_checked_rows(t, rule, rows);
}

}  // namespace raster
