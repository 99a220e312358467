// The two builds of normal_kernels.cpp: two lanes of the baseline instruction set, four of AVX2.
#pragma once

#include <cstdint>

#include "datatype.h"

namespace raster {

namespace baseline_lanes {
// The map is indexed by row * 256 + column kept to 16 bits, so it must hold 65536 bytes; n need
// not be a multiple of the lane count.
void teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
              unsigned char *out);
// Writes go in ascending i, so where two entries of dest name the same byte the later normal wins.
void teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
              unsigned char *const *dest);
// Adds to fallbacks without resetting it, so the caller starts it at 0.
void teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *out,
              uint64_t &fallbacks);
void teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *const *dest,
              uint64_t &fallbacks);
}  // namespace baseline_lanes

namespace avx2_lanes {
// Callable only where the processor has AVX2, which wide_lanes in normal_pixels.cpp checks first.
void teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
              unsigned char *out);
void teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
              unsigned char *const *dest);
void teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *out,
              uint64_t &fallbacks);
void teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *const *dest,
              uint64_t &fallbacks);
}  // namespace avx2_lanes

}  // namespace raster
