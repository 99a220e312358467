// The batch of normal-carrying pixels, coloured with the widest lanes the processor has.
#include "normal_pixels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "normal_kernels.h"

namespace raster {

namespace {

std::atomic<uint64_t> pow_fallbacks{0};

// AVX2 where the processor has it, unless TESK_SIMD=baseline asks for the narrower lanes.
bool wide_lanes() {
    static const bool wide = [] {
#if defined(__x86_64__) || defined(__i386__)
        const char *choice = std::getenv("TESK_SIMD");
        if (choice && std::strcmp(choice, "baseline") == 0) return false;
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }();
    return wide;
}

}  // namespace

int lanes_used() { return wide_lanes() ? 4 : 2; }

namespace {

// The rules with the widest lanes there are, written to out[i] or *out[i] for the i-th normal.
template <class Out>
void colour_teskfake_into(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
                          Out out) {
    if (wide_lanes())
        avx2_lanes::teskfake(nx, ny, nz, n, map, out);
    else
        baseline_lanes::teskfake(nx, ny, nz, n, map, out);
}

template <class Out>
void colour_teskreal_into(const double *nx, const double *ny, const double *nz, int n, const vertex &L, Out out) {
    uint64_t fallbacks = 0;
    if (wide_lanes())
        avx2_lanes::teskreal(nx, ny, nz, n, L, out, fallbacks);
    else
        baseline_lanes::teskreal(nx, ny, nz, n, L, out, fallbacks);
    if (fallbacks) pow_fallbacks.fetch_add(fallbacks, std::memory_order_relaxed);
}

}  // namespace

void colour_teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
                     unsigned char *out) {
    colour_teskfake_into(nx, ny, nz, n, map, out);
}

void colour_teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *out) {
    colour_teskreal_into(nx, ny, nz, n, L, out);
}

uint64_t teskreal_pow_fallbacks() { return pow_fallbacks.load(std::memory_order_relaxed); }

namespace {

// Lanes past the gathered pixels carry a unit normal facing away, which every lane colours
// without phong, and write to the batch's scratch byte.
void pad(normal_batch &b, int to) {
    for (int i = b.n; i < to; i++) {
        b.nx[i] = b.ny[i] = 0;
        b.nz[i] = -1;
        b.dest[i] = &b.scratch;
    }
}

int padded(int n) { return (n + 3) & ~3; }

}  // namespace

// The gathered pixels are written where they belong by the lanes themselves.
void flush_teskfake(normal_batch &b, const unsigned char *map) {
    if (b.n == 0) return;
    int m = padded(b.n);
    pad(b, m);
    colour_teskfake_into(b.nx, b.ny, b.nz, m, map, b.dest);
    b.n = 0;
}

void flush_teskreal(normal_batch &b, const vertex &L) {
    if (b.n == 0) return;
    int m = padded(b.n);
    pad(b, m);
    colour_teskreal_into(b.nx, b.ny, b.nz, m, L, b.dest);
    b.n = 0;
}

}  // namespace raster
