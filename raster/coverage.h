// Drawing nearest first: the columns of each row that nearer triangles have taken, and a span
// drawn only where they have not.
#pragma once

#include <cstdint>

#include "raster.h"
#include "spans.h"
#include "stepping.h"

namespace raster {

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

// True when every column of rows from .. to - 1 is taken.
inline bool all_rows_taken(const row_coverage *covered, int32_t from, int32_t to) {
    for (int32_t y = from; y < to; y++)
        if (covered[y].prefix < screen_width - 1) return false;
    return true;
}

}  // namespace raster
