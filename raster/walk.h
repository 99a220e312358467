// The triangle walk all four rasterisers share. It carries N quantities from the corners
// across the triangle, row by row, and hands every span on the screen to a pixel rule.
//
// The arithmetic is the required walk's, step for step: slopes per edge over the row count,
// the per-pixel increments taken once at the row of the middle corner, one addition per row
// and per pixel, no sub-pixel correction, the bottom row and the right end column never drawn,
// column 0 and row 0 never written. Each quantity goes through exactly the additions the walk
// prescribes for it, so carrying quantities side by side changes no result.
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
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common.h"
#include "corners.h"
#include "datatype.h"
#include "port/numeric.h"
#include "raster.h"
#include "stepping.h"

namespace raster {

constexpr int32_t screen_width = 320;
constexpr int32_t screen_height = 200;

// The small loops over the N carried quantities are unrolled throughout (GCC's -O2 leaves a
// loop of 5 rolled), so that every quantity lives in a register of its own.

// What a span costs besides its pixels, in pixels, as the rows' work is counted (band::work).
constexpr int32_t span_work = 4;

// Runs up to this many additions are done one by one; longer ones are cheaper crossed whole.
constexpr int64_t short_run = 24;

// Carried values below this size, span for span, convert to 32-bit integers without a check.
constexpr double plain_limit = 1073741824.0;  // 2^30

// A map-space component from -1 to 1 as a shading-map coordinate from 0 to 255 (single-precision
// factor and offset, double arithmetic).
inline double map_coordinate(double n) { return n * 127.5f + 127.5f; }

// The byte of a 256 x 256 shading map at row trunc(r), column trunc(c), the index taken
// modulo 65536: a column of 256 is column 0 of the next row, row 256 is row 0.
inline unsigned char map_byte(const unsigned char *map, double r, double c) {
    return map[static_cast<uint16_t>(trunc_mod65536(r) * 256 + trunc_mod65536(c))];
}

// A pair of map coordinates known to lie within plain_limit, carried across a span: the byte
// of the map there needs no range check. With SSE2 both live in one register, added in one
// instruction, and truncated together; the low 16 bits of row * 256 + column are then a 16-bit
// multiply-add of the low 16 bits of each, the same number modulo 65536.
struct map_position {
#if defined(__SSE2__)
    __m128d v;  // row, column
    map_position(double r, double c) : v(_mm_set_pd(c, r)) {}
    [[gnu::always_inline]] void add(const map_position &step) { v = _mm_add_pd(v, step.v); }
    [[gnu::always_inline]] unsigned char in(const unsigned char *map) const {
        const __m128i both = _mm_cvttpd_epi32(v);                                // row, column, 0, 0
        const __m128i low = _mm_shufflelo_epi16(both, _MM_SHUFFLE(3, 3, 2, 0));  // their low 16 bits
        const __m128i index = _mm_madd_epi16(low, _mm_set_epi16(0, 0, 0, 0, 0, 0, 1, 256));
        return map[static_cast<uint16_t>(_mm_cvtsi128_si32(index))];
    }
#else
    double r, c;
    map_position(double row, double col) : r(row), c(col) {}
    [[gnu::always_inline]] void add(const map_position &step) {
        r += step.r;
        c += step.c;
    }
    [[gnu::always_inline]] unsigned char in(const unsigned char *map) const {
        uint32_t row = static_cast<uint32_t>(static_cast<int32_t>(r));
        uint32_t col = static_cast<uint32_t>(static_cast<int32_t>(c));
        return map[static_cast<uint16_t>(row * 256 + col)];
    }
#endif
};

// The values of one side (or one span end): x and the N carried quantities.
template <int N>
struct side {
    double x;
    double q[N];
};

// Advances values by k steps of d each.
template <int N>
[[gnu::always_inline]] inline void skip(double (&q)[N], const double (&d)[N], int64_t k) {
    if (k <= short_run) {
        for (int64_t j = 0; j < k; j++)
#pragma GCC unroll 8
            for (int i = 0; i < N; i++) q[i] += d[i];
    } else {
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) q[i] = add_repeatedly(q[i], d[i], static_cast<uint64_t>(k));
    }
}

// True when every value of a span of n pixels starting at q stays within plain_limit. Repeated
// additions of one step move monotonically, and n of them drift from q + n d by far less than
// the margin this leaves.
template <int N>
[[gnu::always_inline]] inline bool within_plain_limit(const double (&q)[N], const double (&d)[N], int32_t n) {
    bool ok = true;
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) ok &= std::fabs(q[i]) + n * std::fabs(d[i]) < plain_limit;
    return ok;
}

// Columns x1 up to x2 of a row, one pixel at a time: colour(v) for the values v there, then
// one addition of each increment.
template <int N, class Colour>
[[gnu::always_inline]] inline void each_pixel(unsigned char *row, int32_t x1, int32_t x2, const double (&q)[N],
                                              const double (&d)[N], Colour colour) {
    // Local copies stay in registers: a byte store may alias anything that lives in memory.
    double v[N], step[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) v[i] = q[i], step[i] = d[i];
    for (; x1 < x2; x1++) {
        row[x1] = colour(v);
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) v[i] += step[i];
    }
}

// The columns x1 up to x2 of a row for a pixel rule whose colours cost little: next() gives the
// colour of one column and moves on to the next. Written so that the branches on the span's
// length go the same way from one row to the next: spans of 1 to 4 pixels take one path with no
// loop, spans of up to 8 one pass of another, the colours of a few columns past the end taken too
// (and thrown away), and no byte outside the span changed; longer spans go eight columns a word.
// next() must allow 7 columns past the span's end.
template <class Next>
[[gnu::always_inline]] inline void short_span(unsigned char *row, int32_t x1, int32_t x2, Next next) {
    const int32_t n = x2 - x1;
    unsigned char *p = row + x1;
    auto eight = [&] {
        uint64_t bytes = 0;
#pragma GCC unroll 8
        for (int c = 0; c < 8; c++) bytes |= uint64_t{next()} << (8 * c);
        return bytes;
    };
    if (n > 8) {
        // Eight columns a word. The last word written is the span's last eight columns, made of
        // the last two words computed and overlapping the word before it with the same bytes.
        uint64_t previous = 0, bytes;
        int32_t k = 0;
        for (;;) {
            bytes = eight();
            if (k + 8 >= n) break;
            std::memcpy(p + k, &bytes, 8);
            previous = bytes;
            k += 8;
        }
        unsigned __int128 both = (static_cast<unsigned __int128>(bytes) << 64) | previous;
        uint64_t tail = static_cast<uint64_t>(both >> (8 * (n - k)));
        std::memcpy(p + n - 8, &tail, 8);
    } else if (n > 4) {
        // Five to eight columns: the first four and the last four.
        uint64_t bytes = eight();
        uint32_t head = static_cast<uint32_t>(bytes), tail = static_cast<uint32_t>(bytes >> (8 * (n - 4)));
        std::memcpy(p, &head, 4);
        std::memcpy(p + n - 4, &tail, 4);
    } else {
        uint32_t bytes = 0;
#pragma GCC unroll 4
        for (int c = 0; c < 4; c++) bytes |= uint32_t{next()} << (8 * c);
        if (x1 <= screen_width - 4) {
            // One word of four columns, those past the span's end written back as they were: they
            // are of the same row, which no other thread writes.
            const uint32_t mine = ~uint32_t{0} >> (8 * (4 - n));
            uint32_t word;
            std::memcpy(&word, p, 4);
            word = (word & ~mine) | (bytes & mine);
            std::memcpy(p, &word, 4);
        } else {
            // At the row's end: four byte stores at columns 0, 1, 2, 3, each clamped to its last
            // column.
#pragma GCC unroll 4
            for (int c = 0; c < 4; c++) {
                int32_t at = c < n - 1 ? c : n - 1;
                p[at] = static_cast<unsigned char>(bytes >> (8 * at));
            }
        }
    }
}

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

// The first column from `from` on, before `to`, whose bit in taken is clear (want_taken false)
// or set (true); `to` if there is none.
inline int32_t next_column(const uint64_t *taken, int32_t from, int32_t to, bool want_taken) {
    while (from < to) {
        uint64_t word = taken[from >> 6];
        if (!want_taken) word = ~word;
        word >>= from & 63;
        if (word != 0) {
            int32_t at = from + __builtin_ctzll(word);
            return at < to ? at : to;
        }
        from = (from | 63) + 1;
    }
    return to;
}

// Sets the bits of columns a up to b.
inline void take_columns(uint64_t *taken, int32_t a, int32_t b) {
    for (int32_t w = a >> 6; w <= (b - 1) >> 6; w++) {
        const int32_t lo = w * 64 > a ? w * 64 : a, hi = w * 64 + 64 < b ? w * 64 + 64 : b;
        const uint64_t bits = (hi - lo == 64 ? ~uint64_t{0} : ((uint64_t{1} << (hi - lo)) - 1)) << (lo & 63);
        taken[w] |= bits;
    }
}

// A span drawn nearest first: only its columns no nearer triangle has taken, each free run with
// the values the whole span's additions give there; then all its columns are taken. Nothing is
// computed for a span that is hidden whole.
template <bool Checked, int N, class Rule>
[[gnu::always_inline]] inline void draw_uncovered(row_coverage &row_taken, unsigned char *row, int32_t x1, int32_t x2,
                                                  const double *left, const double (&d)[N], const Rule &rule) {
    uint64_t *taken = row_taken.taken;
    const int32_t a = x1 < 1 ? 1 : x1;
    if (x2 <= 1 + row_taken.prefix) return;
    int32_t free_at = next_column(taken, a, x2, false);
    if (free_at == x2) return;
    double q[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) q[i] = left[i];
    // q holds the values at column at.
    int32_t at = x1;
    while (free_at < x2) {
        const int32_t free_to = next_column(taken, free_at, x2, true);
        skip(q, d, int64_t{free_at} - at);
        at = free_at;
        rule.template span<Checked>(row, free_at, free_to, q, d);
        free_at = next_column(taken, free_to, x2, false);
    }
    take_columns(taken, a, x2);
    if (a <= 1 + row_taken.prefix) row_taken.prefix = next_column(taken, 1, screen_width, false) - 1;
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

// True when every column of rows from .. to - 1 is taken.
inline bool all_rows_taken(const row_coverage *covered, int32_t from, int32_t to) {
    for (int32_t y = from; y < to; y++)
        if (covered[y].prefix < screen_width - 1) return false;
    return true;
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

// The triangle of teskfake and teskreal: the corners' nx, ny, nz carried as they are. Like every
// form handed to the walk, a lambda: a function's address would be called at every corner.
inline constexpr auto normal_quantities = [](const vertex *P, double (&q)[3]) {
    q[0] = P->nx;
    q[1] = P->ny;
    q[2] = P->nz;
};

}  // namespace raster
