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

void colour_teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
                     unsigned char *out) {
    if (wide_lanes())
        avx2_lanes::teskfake(nx, ny, nz, n, map, out);
    else
        baseline_lanes::teskfake(nx, ny, nz, n, map, out);
}

void colour_teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *out) {
    uint64_t fallbacks = 0;
    if (wide_lanes())
        avx2_lanes::teskreal(nx, ny, nz, n, L, out, fallbacks);
    else
        baseline_lanes::teskreal(nx, ny, nz, n, L, out, fallbacks);
    if (fallbacks) pow_fallbacks.fetch_add(fallbacks, std::memory_order_relaxed);
}

uint64_t teskreal_pow_fallbacks() { return pow_fallbacks.load(std::memory_order_relaxed); }

namespace {

// Lanes past the gathered pixels carry a zero normal, the cheapest to colour, and are not written.
void pad(normal_batch &b, int to) {
    for (int i = b.n; i < to; i++) b.nx[i] = b.ny[i] = b.nz[i] = 0;
}

int padded(int n) { return (n + 3) & ~3; }

}  // namespace

void flush_teskfake(normal_batch &b, const unsigned char *map) {
    if (b.n == 0) return;
    unsigned char out[normal_batch::room];
    int m = padded(b.n);
    pad(b, m);
    colour_teskfake(b.nx, b.ny, b.nz, m, map, out);
    for (int i = 0; i < b.n; i++) *b.dest[i] = out[i];
    b.n = 0;
}

void flush_teskreal(normal_batch &b, const vertex &L) {
    if (b.n == 0) return;
    unsigned char out[normal_batch::room];
    int m = padded(b.n);
    pad(b, m);
    colour_teskreal(b.nx, b.ny, b.nz, m, L, out);
    for (int i = 0; i < b.n; i++) *b.dest[i] = out[i];
    b.n = 0;
}

}  // namespace raster
