// teskfake's and teskreal's pixel rules on TESK_LANES pixels at a time. The build compiles
// this file once for the baseline instruction set and once more each for AVX2 and AVX-512, each
// into a namespace of its own; normal_batch.cpp picks one when the program starts. Every lane
// takes the very operations of the one-pixel phong, in the same order; where a lane meets a case
// the vector code does not take (an integer out of range, a NaN, a highlight too close to a whole
// number), that pixel is coloured by phong itself.
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "normal_lanes.h"
#include "port/portable_math.h"
#include "raster.h"

// Nothing from a header with inline functions of its own is used here: the linker keeps one copy
// of an inline function, and the AVX2 build's could end up called from the baseline code.

namespace raster::TESK_LANES_NAMESPACE {

namespace {

constexpr int lanes = TESK_LANES;

// trunc(v) as a 16-bit integer, saturated, NaN 0: numeric.h's, kept to this file (see above).
int16_t saturated_int16(double v) {
    if (v > -32769.0 && v < 32768.0) return static_cast<int16_t>(v);
    if (v != v) return 0;
    return v < 0 ? INT16_MIN : INT16_MAX;
}
typedef double vd __attribute__((vector_size(8 * lanes)));
typedef int64_t vm __attribute__((vector_size(8 * lanes)));
typedef int32_t vi __attribute__((vector_size(4 * lanes)));

inline vd load(const double *p) {
    vd v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// True when every lane of the mask is set.
inline bool all_set(vm m) {
#if TESK_LANES == 8 && defined(__AVX512F__)
    return _mm512_test_epi64_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m)) == 0xff;
#elif TESK_LANES == 4 && defined(__AVX__)
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) == 0xf;
#elif TESK_LANES == 2 && defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 0x3;
#else
    bool all = true;
    for (int l = 0; l < lanes; l++) all &= m[l] != 0;
    return all;
#endif
}

inline vd splat(double x) {
    vd v;
    for (int l = 0; l < lanes; l++) v[l] = x;
    return v;
}

inline vd square_root(vd x) {
#if TESK_LANES == 8 && defined(__AVX512F__)
    return _mm512_mask_sqrt_pd(x, 0xff, x);  // every lane; _mm512_sqrt_pd trips GCC 12's warning
#elif TESK_LANES == 4 && defined(__AVX__)
    return _mm256_sqrt_pd(x);
#elif TESK_LANES == 2 && defined(__SSE2__)
    return _mm_sqrt_pd(x);
#else
    for (int l = 0; l < lanes; l++) x[l] = std::sqrt(x[l]);
    return x;
#endif
}

// The carried normal divided by its length, unless that length is 0 (the normal then stays as
// it is), as phong's first step.
struct unit_normal {
    vd x, y, z;
};

inline unit_normal normalised(const double *nx, const double *ny, const double *nz) {
    vd x = load(nx), y = load(ny), z = load(nz);
    vd d = square_root(x * x + y * y + z * z);
    vm nonzero = d != 0;
    return {nonzero ? x / d : x, nonzero ? y / d : y, nonzero ? z / d : z};
}

}  // namespace

// One pixel of teskfake_lanes below, for a build of one lane (the browser's), with branches where
// the lanes compute every path and choose, and the same bounds. Where z is not above 0 (or is a
// NaN), z / d is not either, and phong gives 0.
inline unsigned char teskfake_pixel(double x, double y, double z, const unsigned char *map) {
    if (!(z > 0)) return 0;
    const double d = std::sqrt(x * x + y * y + z * z);
    if (!(d >= 0x1p-400 && d <= 0x1p400 && z >= 0x1p-600)) return ::teskfake::phong(x, y, z, nullptr);
    const double X = (x / d) * 127.5f + 127.5f, Y = (y / d) * 127.5f + 127.5f;
    return map[(static_cast<int32_t>(X) * 256 + static_cast<int32_t>(Y)) & 0xffff];
}

// phong's steps for a normal of length d (its computed length) from 2^-400 to 2^400, a positive
// normal number: there x / d and y / d lie within 1 + 2^-51 in size (s = x^2 + y^2 + z^2 as
// computed is at least x^2 (1 - 2^-53), d at least sqrt(s) (1 - 2^-53)), so the map coordinates
// lie within -1 .. 256 and their 16-bit truncation needs no saturation. teskfake keeps the sign of
// the third component only, and z / d > 0 is z > 0 wherever z is 0 or at least 2^-600 in size: z / d
// then neither underflows to 0 nor changes sign. That division is left out; lanes outside these
// bounds (a zero, tiny, huge or NaN length, a tiny z) are coloured by phong itself.
template <class Out>
[[gnu::always_inline]] inline void teskfake_lanes(const double *nx, const double *ny, const double *nz, int n,
                                                  const unsigned char *map, Out out) {
    if constexpr (lanes == 1) {
        for (int j = 0; j < n; j++) out(j) = teskfake_pixel(nx[j], ny[j], nz[j], map);
        return;
    }
    const vd scale = splat(127.5f), offset = splat(127.5f), zero = splat(0);
    const vd shortest = splat(0x1p-400), longest = splat(0x1p400), smallest_z = splat(0x1p-600);
    int j = 0;
    for (; j + lanes <= n; j += lanes) {
        vd x = load(nx + j), y = load(ny + j), z = load(nz + j);
        vd d = square_root(x * x + y * y + z * z);
        vd az = z < 0 ? -z : z;
        vm sure = (d >= shortest) & (d <= longest) & ((z == 0) | (az >= smallest_z));
        vd X = sure ? (x / d) * scale + offset : zero;
        vd Y = sure ? (y / d) * scale + offset : zero;
        vi index = (__builtin_convertvector(X, vi) * 256 + __builtin_convertvector(Y, vi)) & 0xffff;
        vm lit = z > 0;
        if (all_set(sure)) {
            for (int l = 0; l < lanes; l++)
                out(j + l) = static_cast<unsigned char>(map[index[l]] & static_cast<unsigned char>(lit[l]));
            continue;
        }
        for (int l = 0; l < lanes; l++) {
            if (!sure[l])
                out(j + l) = ::teskfake::phong(nx[j + l], ny[j + l], nz[j + l], nullptr);
            else
                out(j + l) = lit[l] ? map[index[l]] : 0;
        }
    }
    for (; j < n; j++) out(j) = ::teskfake::phong(nx[j], ny[j], nz[j], nullptr);
}

void teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
              unsigned char *out) {
    teskfake_lanes(nx, ny, nz, n, map, [out](int j) -> unsigned char & { return out[j]; });
}

void teskfake(const double *nx, const double *ny, const double *nz, int n, const unsigned char *map,
              unsigned char *const *dest) {
    teskfake_lanes(nx, ny, nz, n, map, [dest](int j) -> unsigned char & { return *dest[j]; });
}

// One pixel of teskreal_lanes below, for a build of one lane (the browser's): the same operations
// in the same order, but with branches where the lanes take every path and choose, since most
// pixels are unlit or have no highlight.
inline unsigned char teskreal_pixel(double nx, double ny, double nz, const vertex &L, uint64_t &fallbacks) {
    double x = nx, y = ny, z = nz;
    const double d = std::sqrt(x * x + y * y + z * z);
    if (d != 0) {
        x = x / d;
        y = y / d;
        z = z / d;
    }
    const double nol = L.nx * x + L.ny * y + L.nz * z;
    if (!(nol > 0)) return 0;
    const double diffuse = nol * 40.0f;
    if (!(diffuse < 32768.0)) return ::teskreal::phong(nx, ny, nz, const_cast<vertex *>(&L));
    const int32_t col = static_cast<int32_t>(diffuse);
    double vorl = 2.0f * nol * z - L.nz;
    vorl = vorl > 1 ? 1 : vorl;
    int32_t colour = col;
    if (vorl > 0 && vorl >= 0x1p-60) {
        const double v2 = vorl * vorl, v4 = v2 * v2, v8 = v4 * v4, p = v8 * v4;
        const double c = col;
        const bool whole = vorl == 1;
        const double lo = c + (whole ? p : p * (1 - 0x1p-40)) * 250.0f;
        const double hi = c + (whole ? p : p * (1 + 0x1p-40)) * 250.0f;
        if (hi < 32768.0 && static_cast<int32_t>(lo) == static_cast<int32_t>(hi)) {
            colour = static_cast<int32_t>(lo);
        } else {
            fallbacks++;
            colour = saturated_int16(col + portable::pow(vorl, 12.0) * 250.0f);
        }
    }
    return colour >= 250 ? 250 : static_cast<unsigned char>(colour);
}

template <class Out>
[[gnu::always_inline]] inline void teskreal_lanes(const double *nx, const double *ny, const double *nz, int n,
                                                  const vertex &L, Out out, uint64_t &fallbacks) {
    if constexpr (lanes == 1) {
        for (int j = 0; j < n; j++) out(j) = teskreal_pixel(nx[j], ny[j], nz[j], L, fallbacks);
        return;
    }
    const vd Lx = splat(L.nx), Ly = splat(L.ny), Lz = splat(L.nz);
    const vd one = splat(1), zero = splat(0), high = splat(32768.0);
    // The bounds around v^12 that must hold pow(v, 12) (the proof is below, at the highlight).
    const vd below = splat(1 - 0x1p-40), above = splat(1 + 0x1p-40), smallest = splat(0x1p-60);
    int j = 0;
    for (; j + lanes <= n; j += lanes) {
        unit_normal N = normalised(nx + j, ny + j, nz + j);
        vd nol = Lx * N.x + Ly * N.y + Lz * N.z;
        vd vorl = splat(2.0f) * nol * N.z - Lz;
        vorl = vorl > one ? one : vorl;
        vd diffuse = nol * splat(40.0f);
        vm lit = nol > 0;
        vm diffuse_fits = diffuse < high;
        vi col = __builtin_convertvector(lit & diffuse_fits ? diffuse : zero, vi);

        // The highlight, with v^12 by four multiplications in place of pow(v, 12). The four
        // products hold eleven roundings of v's powers (v^2 once, v^4 three times, v^8 seven,
        // v^12 eleven), so p lies within (1 + 2^-53)^11 - 1 < 12 * 2^-53 of the true power,
        // relative, for v from 2^-60 to 1 (no product underflows there). pow (portable::pow) is
        // correctly rounded, within half an ulp, 2^-53 relative, of it. So pow's value and p
        // differ by less than 13 * 2^-53 relative, and p (1 - 2^-40) and p (1 + 2^-40),
        // each rounded once more, still lie more than 500 times that on either side of pow's
        // value. The colour, trunc(col + x * 250) rounded as the program rounds it, only grows
        // with x: where it is the same at both bounds, it is the same at pow's value, and pow is
        // needed only where the two differ, that is where col + pow * 250 lies within about
        // 2^-32 of a whole number. Below v = 2^-60 the highlight is under 2^-690 and leaves col
        // as it is (col + x rounds back to col, or truncates to 0 from 0).
        vm highlighted = lit & (vorl > 0) & (vorl >= smallest);
        vd v = highlighted ? vorl : one;
        vd v2 = v * v, v4 = v2 * v2, v8 = v4 * v4, p = v8 * v4;
        vd c = __builtin_convertvector(col, vd);
        // pow(1, y) is exactly 1 (C's own rule), as is the product: a highlight capped at 1, the
        // brightest spot, needs no bounds.
        vm whole = v == one;
        vd lo = c + (whole ? p : p * below) * splat(250.0f);
        vd hi = c + (whole ? p : p * above) * splat(250.0f);
        vm highlight_fits = hi < high;
        vi clo = __builtin_convertvector(highlight_fits ? lo : zero, vi);
        vi chi = __builtin_convertvector(highlight_fits ? hi : zero, vi);
        // The common case, every lane's colour settled without phong or pow, is one mask test:
        // unlit, or diffuse alone, or a highlight the same at both bounds. Colours are never
        // negative there (col is 0 where unlit, lo at least col).
        const vm settled = ~lit |
                           (diffuse_fits & (~highlighted | (highlight_fits & __builtin_convertvector(clo == chi, vm))));
        if (all_set(settled)) {
            vi colour = __builtin_convertvector(highlighted, vi) ? clo : col;
            colour = __builtin_convertvector(lit, vi) ? colour : 0;
            colour = colour >= 250 ? 250 : colour;
            for (int l = 0; l < lanes; l++) out(j + l) = static_cast<unsigned char>(colour[l]);
            continue;
        }
        for (int l = 0; l < lanes; l++) {
            int32_t colour;
            if (!lit[l]) {
                colour = 0;
            } else if (!diffuse_fits[l]) {
                colour = ::teskreal::phong(nx[j + l], ny[j + l], nz[j + l], const_cast<vertex *>(&L));
            } else if (!highlighted[l]) {
                colour = col[l];
            } else if (highlight_fits[l] && clo[l] == chi[l]) {
                colour = clo[l];
            } else {
                fallbacks++;
                colour = saturated_int16(col[l] + portable::pow(v[l], 12.0) * 250.0f);
            }
            out(j + l) = colour >= 250 ? 250 : static_cast<unsigned char>(colour);
        }
    }
    for (; j < n; j++) out(j) = ::teskreal::phong(nx[j], ny[j], nz[j], const_cast<vertex *>(&L));
}

void teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *out,
              uint64_t &fallbacks) {
    teskreal_lanes(
        nx, ny, nz, n, L, [out](int j) -> unsigned char & { return out[j]; }, fallbacks);
}

void teskreal(const double *nx, const double *ny, const double *nz, int n, const vertex &L, unsigned char *const *dest,
              uint64_t &fallbacks) {
    teskreal_lanes(
        nx, ny, nz, n, L, [dest](int j) -> unsigned char & { return *dest[j]; }, fallbacks);
}

}  // namespace raster::TESK_LANES_NAMESPACE
