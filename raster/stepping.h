// Repeated addition without the repetition: the value a double reaches after k additions of the
// same step, each rounded to nearest as that single addition is, at the cost of a few integer
// operations per binade the value passes through; and the skip over a run of such additions.
//
// Why it works: all doubles of one binade [2^E, 2^(E+1)) lie on one grid of spacing u, and their
// bit patterns count that grid one by one. Adding d to a grid value s rounds s + d to the grid,
// which moves s by round(d / u) grid steps whatever s is, unless d / u ends in exactly one half:
// then the tie goes to the even neighbour and the move depends on the parity of s. After one such
// step every result is even, so the move is the same from there on. Either way, while the values
// stay inside the binade each addition adds one fixed number to the bit pattern, and n additions
// add n times it. Leaving the binade (or meeting zero, or the top of the range) is done by a
// single real addition, after which the next binade is crossed the same way.
#pragma once

#include <cmath>
#include <cstdint>

#include "port/numeric.h"

namespace raster {

namespace stepping_detail {

constexpr uint64_t exponent_shift = 52;
constexpr uint64_t magnitude_mask = 0x7fffffffffffffffull;
constexpr int64_t grid_limit = (int64_t{1} << 53) - 1;  // largest grid count below 2^53
constexpr uint64_t top_exponent = 2046;                 // biased exponent of the last binade

// Grid steps of spacing 2^(e - 1075) (e a biased exponent, at least 1) in d, as a double: the
// exact quotient d / u, for |d| below 2^53 u.
inline double in_grid_steps(double d, uint64_t e) {
    uint64_t bits = bits_of(d);
    uint64_t de = (bits >> exponent_shift) & 0x7ff;
    // A normal d is rescaled by moving its exponent: 1075 - e is added, and the result stays normal.
    if (de != 0 && de + 1075 - e < 2047) return double_of(bits + ((1075 - e) << exponent_shift));
    return std::ldexp(d, static_cast<int>(1075 - e));
}

// One real addition. True when it left s as it was: then every further one does too.
inline bool single_step(double &s, double d, uint64_t &k) {
    double t = s + d;
    k--;
    if (bits_of(t) == bits_of(s)) return true;
    s = t;
    return false;
}

}  // namespace stepping_detail

// s after k additions of d: the value that k times `s += d` gives, to the last bit, with the
// sign of zero and the infinities and NaNs of the additions included.
// Out of line: taken for long runs only, and inlined it would crowd the walk's hot loops.
[[gnu::noinline]] inline double add_repeatedly(double s, double d, uint64_t k) {
    using namespace stepping_detail;
    if (k == 0) return s;
    // A zero step changes at most the sign of a zero, once; an infinite or NaN value or step
    // settles after the first addition, so every further one gives the same.
    if (d == 0 || !std::isfinite(s) || !std::isfinite(d)) return s + d;

    while (k > 0) {
        uint64_t sbits = bits_of(s);
        bool negative = (sbits >> 63) != 0;
        uint64_t b = sbits & magnitude_mask;  // bit pattern of |s|
        uint64_t e = b >> exponent_shift;
        double dd = negative ? -d : d;  // the step as seen by |s|

        if (e <= 1) {
            // |s| below 2^-1021: one grid of 2^-1074 on both sides of zero, where every sum that
            // stays below 2^-1021 is exact. The bit pattern of such an |s| is its count on that grid.
            if (!(std::fabs(d) < 0x1p-1021)) {
                if (single_step(s, d, k)) return s;
            } else {
                int64_t V = negative ? -static_cast<int64_t>(b) : static_cast<int64_t>(b);
                uint64_t dbits = bits_of(d);
                int64_t D = static_cast<int64_t>(dbits & magnitude_mask);
                if ((dbits >> 63) != 0) D = -D;
                uint64_t room = static_cast<uint64_t>(D > 0 ? (grid_limit - V) / D : (V + grid_limit) / -D);
                uint64_t n = room < k ? room : k;
                V += static_cast<int64_t>(n) * D;
                k -= n;
                // An exact sum of zero is +0, as the addition that reached it gives.
                s = V == 0 ? 0.0
                           : (V < 0 ? -double_of(static_cast<uint64_t>(-V)) : double_of(static_cast<uint64_t>(V)));
                if (k > 0 && single_step(s, d, k)) return s;
            }
        } else if (e < top_exponent && (bits_of(d) & magnitude_mask) < ((e + 1) << exponent_shift)) {
            // Inside the binade of biased exponent e (values 2^(e-1023) up to twice that), with a
            // step below twice the binade's width: grid steps of the step fit in 53 bits.
            double r = in_grid_steps(dd, e);
            double ar = std::fabs(r);
            int64_t m = static_cast<int64_t>(ar);       // floor: ar is below 2^53
            double part = ar - static_cast<double>(m);  // exact: the fraction bits of ar
            int64_t D;
            if (part != 0.5) {
                D = part > 0.5 ? m + 1 : m;
            } else if ((b & 1) != 0) {
                // A tie from an odd grid point: one real addition, after which the point is even.
                if (single_step(s, d, k)) return s;
                continue;
            } else {
                // A tie from an even grid point goes to the even neighbour, and so on every time.
                D = (m & 1) != 0 ? m + 1 : m;
            }
            if (r < 0) D = -D;  // rounding to nearest is symmetric about zero
            // A result counts as on this binade's grid when the exact sum is in the binade: going
            // up, while b + D stays below its top; going down, while b + D stays at least one grid
            // step above its floor (the exact sum lies within half a step of b + D).
            const int64_t floor_bits = static_cast<int64_t>(e << exponent_shift);
            const int64_t top_bits = static_cast<int64_t>(((e + 1) << exponent_shift) - 1);
            const int64_t B = static_cast<int64_t>(b);
            // Most often every remaining addition stays in the binade: no division needed then.
            const __int128 end = static_cast<__int128>(B) + static_cast<__int128>(k) * D;
            uint64_t room;
            if (dd > 0 ? end <= top_bits : (D == 0 ? B >= floor_bits + 1 : end >= floor_bits + 1))
                room = k;
            else if (dd > 0)
                room = D == 0 ? k : B + D <= top_bits ? static_cast<uint64_t>((top_bits - B) / D) : 0;
            else if (D == 0)
                room = 0;
            else
                room = B + D >= floor_bits + 1 ? static_cast<uint64_t>((B - floor_bits - 1) / -D) : 0;
            uint64_t n = room < k ? room : k;
            b = static_cast<uint64_t>(B + static_cast<int64_t>(n) * D);
            k -= n;
            s = double_of(b | (negative ? uint64_t{1} << 63 : 0));
            if (k > 0 && single_step(s, d, k)) return s;
        } else {
            // A step as wide as the binade, or the last binade, where the sum may overflow.
            if (single_step(s, d, k)) return s;
        }
        if (!std::isfinite(s)) return s;  // overflowed: stays infinite
    }
    return s;
}

// Runs up to this many additions are done one by one; longer ones are cheaper crossed whole.
constexpr int64_t short_run = 24;

// Advances values by k steps of d each, with the result of the k additions.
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

}  // namespace raster
