// What a pixel rule colours a span with: the screen's size, the shading-map lookups, and the loops
// over the columns of one row from the values at its left end and their increments.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "port/numeric.h"

namespace raster {

constexpr int32_t screen_width = 320;
constexpr int32_t screen_height = 200;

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

}  // namespace raster
