// The batch of normal-carrying pixels, coloured with the widest lanes the processor has.
#include "normal_batch.h"

#include <atomic>
#include <cstdint>

#include "drawing_settings.h"
#include "normal_lanes.h"

namespace raster {

namespace {

std::atomic<uint64_t> pow_fallbacks{0};

#ifdef __EMSCRIPTEN__
enum class lane_width { baseline = 1, avx2 = 4, avx512 = 8 };  // one lane: raster/CMakeLists.txt says why
#else
enum class lane_width { baseline = 2, avx2 = 4, avx512 = 8 };
#endif

// The widest lanes the processor has within the limit: AVX-512 (with AVX2 beside it), AVX2, or
// the baseline's.
lane_width widest_within(lane_limit limit) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // the settings may come from another file's static initialiser
    if (limit == lane_limit::widest && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2"))
        return lane_width::avx512;
    if (limit != lane_limit::baseline && __builtin_cpu_supports("avx2")) return lane_width::avx2;
#else
    (void)limit;
#endif
    return lane_width::baseline;
}

lane_width &lanes_in_use() {
    static lane_width width = widest_within(lane_limit::widest);
    return width;
}

}  // namespace

void use_lane_limit(lane_limit limit) { lanes_in_use() = widest_within(limit); }

int lanes_used() { return static_cast<int>(lanes_in_use()); }

namespace {

// The rules with the widest lanes there are, written to out[i] or *out[i] for the i-th normal.
template <class Out>
void colour_teskfake_into(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
                          Out out) {
    switch (lanes_in_use()) {
    case lane_width::avx512: avx512_lanes::teskfake(nx, ny, nz, n, map, out); return;
    case lane_width::avx2: avx2_lanes::teskfake(nx, ny, nz, n, map, out); return;
    case lane_width::baseline: baseline_lanes::teskfake(nx, ny, nz, n, map, out); return;
    }
}

template <class Out>
void colour_teskreal_into(const double *nx, const double *ny, const double *nz, int n, const vertex &L, Out out) {
    uint64_t fallbacks = 0;
    switch (lanes_in_use()) {
    case lane_width::avx512: avx512_lanes::teskreal(nx, ny, nz, n, L, out, fallbacks); break;
    case lane_width::avx2: avx2_lanes::teskreal(nx, ny, nz, n, L, out, fallbacks); break;
    case lane_width::baseline: baseline_lanes::teskreal(nx, ny, nz, n, L, out, fallbacks); break;
    }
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

// Whole passes of the widest lanes: the batch has room for eight beyond its capacity.
int padded(int n) { return (n + 7) & ~7; }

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
