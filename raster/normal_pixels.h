// The pixels of teskfake and teskreal, several at once. Their spans' carried normals are
// gathered, in span order, with the byte each colours; the gathered pixels are then coloured a
// few lanes at a time with the same IEEE operations their phong takes one by one (add, multiply,
// divide, square root are exact in every lane), and written in the order they were gathered, so
// that a later triangle's pixel still lands over an earlier one's.
#pragma once

#include <cstdint>

#include "datatype.h"

namespace raster {

struct normal_batch {
    // Flushed once it holds this many; room for a pass of eight beyond, and the lanes' padding.
    static constexpr int capacity = 64;
    static constexpr int room = capacity + 8 + 8;
    int n = 0;
    double nx[room], ny[room], nz[room];
    unsigned char *dest[room];
};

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

// For tests: the number of teskreal pixels whose highlight needed the library's pow, since the
// start of the process.
uint64_t teskreal_pow_fallbacks();

}  // namespace raster
