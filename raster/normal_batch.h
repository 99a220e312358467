// The pixels of teskfake and teskreal, several at once. Their spans' carried normals are
// gathered, in span order, with the byte each colours; the gathered pixels are then coloured a
// few lanes at a time with the same IEEE operations their phong takes one by one (add, multiply,
// divide, square root are exact in every lane), and written in the order they were gathered, so
// that a later triangle's pixel still lands over an earlier one's.
#pragma once

#include <cstdint>

#include "datatype.h"
#include "drawing_settings.h"

namespace raster {

// The triangle of teskfake and teskreal: the corners' nx, ny, nz carried as they are. Like every
// form handed to the walk, a lambda: a function's address would be called at every corner.
inline constexpr auto normal_quantities = [](const vertex *P, double (&q)[3]) {
    q[0] = P->nx;
    q[1] = P->ny;
    q[2] = P->nz;
};

struct normal_batch {
    // Flushed once it holds this many; room for a pass of eight beyond, and the lanes' padding.
    static constexpr int capacity = 64;
    static constexpr int room = capacity + 8 + 8;
    int n = 0;
    double nx[room], ny[room], nz[room];
    unsigned char *dest[room];
    unsigned char scratch;  // where the lanes past the gathered pixels write
};

// Gathers the length pixels of a span from p on, with the normal q stepped by d from one to the
// next, flushing the batch by flush(batch) whenever it is full.
template <class Flush>
[[gnu::always_inline]] inline void gather_span(normal_batch &b, unsigned char *p, int32_t length, const double (&q)[3],
                                               const double (&d)[3], Flush flush) {
    double vx = q[0], vy = q[1], vz = q[2];
    const double dx = d[0], dy = d[1], dz = d[2];
    int n = b.n;
    // Four pixels a pass, whatever is left of the span, so that the passes of most spans are
    // one; the entries past the span's end are scratch the next span writes over.
    for (int32_t k = 0; k < length; k += 4) {
#pragma GCC unroll 4
        for (int c = 0; c < 4; c++) {
            b.nx[n + c] = vx;
            b.ny[n + c] = vy;
            b.nz[n + c] = vz;
            b.dest[n + c] = p + k + c;
            vx += dx;
            vy += dy;
            vz += dz;
        }
        n += length - k < 4 ? length - k : 4;
        if (n >= normal_batch::capacity) {
            b.n = n;
            flush(b);
            n = 0;
        }
    }
    b.n = n;
}

// Colours and writes the gathered pixels, then empties the batch: teskfake's rule with the
// shading map, teskreal's with the lamp.
void flush_teskfake(normal_batch &b, const unsigned char *map);
void flush_teskreal(normal_batch &b, const vertex &L);

// The same rules for n normals (n a multiple of lanes() or not), results in out; what the
// flushes use, and what the tests compare with phong. lanes_used reports the vector width taken.
void colour_teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
                     unsigned char *out);
void colour_teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *out);
int lanes_used();
// The widest lanes the colours may take from now on, as the drawing settings limit them.
void use_lane_limit(lane_limit limit);

// For tests: the number of teskreal pixels whose highlight needed pow itself, since the
// start of the process.
uint64_t teskreal_pow_fallbacks();

}  // namespace raster
