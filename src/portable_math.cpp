// sin, cos and pow rounded correctly: a fast evaluation with a proven error bound, a test of
// whether that bound decides the rounding, and the exact paths of portable_math_exact.cpp for
// the few arguments where it does not.
//
// The fast paths are written once over two ways of multiplying exactly: Dekker's, in plain
// double arithmetic, and the processor's fused multiply-add where it has one (chosen when the
// program starts). They are always inlined, so that the fused version is compiled for the
// processors that have the instruction, never as a call to the C library's fma. Every error bound below holds for both:
// a fused operation rounds once where the plain one rounds twice. The answer is the one correctly rounded double either
// way, so the choice never shows in a result.
#include "port/portable_math.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "port/numeric.h"
#include "portable_math_internal.h"
#include "portable_math_tables.h"

namespace portable {

namespace detail {

std::atomic<uint64_t> sin_cos_handed_over{0}, pow_handed_over{0};

exact_path_counts exact_paths_taken() {
    return {sin_cos_handed_over.load(std::memory_order_relaxed), pow_handed_over.load(std::memory_order_relaxed)};
}

}  // namespace detail

namespace {

using u128 = unsigned __int128;

// A value as the unevaluated sum hi + lo of two doubles.
struct double_double {
    double hi, lo;
};

// a + b exactly, where |a| >= |b| or a is 0 (Dekker's fast two-sum); lo is then at most half a
// unit in the last place of hi.
inline double_double fast_two_sum(double a, double b) {
    double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly as hi + lo, without overflow or underflow: by the fused multiply-add where Fused,
// else by Dekker's product of Veltkamp's halves (each of at most 26 bits; |a|, |b| < 2^995).
template <bool Fused>
[[gnu::always_inline]] inline double_double two_product(double a, double b) {
    double p = a * b;
    if constexpr (Fused) {
        return {p, std::fma(a, b, -p)};
    } else {
        double ta = a * 134217729.0, tb = b * 134217729.0;  // 2^27 + 1
        double ah = ta - (ta - a), bh = tb - (tb - b);
        double al = a - ah, bl = b - bh;
        return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
    }
}

// a * b + c, rounded once where Fused and twice otherwise.
template <bool Fused>
[[gnu::always_inline]] inline double mul_add(double a, double b, double c) {
    if constexpr (Fused)
        return std::fma(a, b, c);
    else
        return a * b + c;
}

// Whether every value within 2^-67 scale of hi + lo rounds to one double, `rounded`. hi and lo
// come from a fast two-sum, so |lo| <= 2^-53 |hi|, and |hi| <= 2^28 scale.
//
// Why it is right: with bound = 2^-67 scale, lower = RN(lo - wide) <= lo - bound and
// upper = RN(lo + wide) >= lo + bound, since wide - bound = (2^-75 + 2^-99) scale exceeds the
// rounding of lo -+ wide, at most 2^-53 (|lo| + wide) <= 2^-78 scale + 2^-53 wide, and that of
// wide itself. Rounding to nearest is monotone, so when hi + lower and hi + upper round to the
// same double, so does every value between them, the true one among them.
inline bool decided(double hi, double lo, double scale, double &rounded) {
    double wide = scale * (0x1p-67 + 0x1p-75 + 0x1p-99);
    rounded = hi + (lo - wide);
    return rounded == hi + (lo + wide);
}

// --- sin and cos ----------------------------------------------------------------------------

// x as k P + b, P = pi/512, k an integer (its last 10 bits, as two's complement: the step within a full turn) and
// b = hi + lo with |b| <= P (1/2 + 2^-23) and |lo| <= 2^-52 |hi|, within 2^-104 |b| + 2^-134 of
// the truth.
struct reduction {
    uint64_t k;
    double_double b;
};

// For |x| < 2^20, with the fused multiply-add (Cody and Waite's reduction), of either sign alike:
// |k| < 2^27.4 is the integer nearest x / P, give or take the rounding. y = x - k step_1 is exact:
// both are multiples of 2^-61 and
// the difference is below 2^-8. p = k step_2 < 2^-34.4 is taken exactly as p + p_error, and
// y - p by a fast two-sum where |b| >= 2^-30, for then |y| > |p|; |k step_3| < 2^-89 and what
// step_3 leaves are rounded below 2^-140, the sum of the small terms below 2^-105 |b|. So b_lo,
// unnormalised, is at most 2^-52.9 |b_hi|. False below 2^-30: the far path takes those. (Unused
// where there is no fused multiply-add.)
[[gnu::always_inline]] [[maybe_unused]] inline bool reduce_near(double x, reduction &out) {
    // The nearest integer to x / P lands in the low bits of the sum, 2^51 + k, for |x| / P < 2^51.
    double shifted = std::fma(x, tables::steps_per_radian, 0x1.8p52);
    double k = shifted - 0x1.8p52;
    double y = std::fma(-k, tables::step_1, x);
    double p = k * tables::step_2;
    double small = std::fma(k, tables::step_2, -p) + k * tables::step_3;  // ready before y
    double s = y - p;
    if (std::fabs(s) < 0x1p-30) return false;
    // (y - s) - p is exact: y - s is, by Sterbenz, and so is the rest of the fast two-sum.
    out = {bits_of(shifted), {s, ((y - s) - p) - small}};
    return true;
}

// For any finite |x| >= 2^-27, Payne and Hanek's reduction in integers: |x| = m 2^e with
// m < 2^53, and only the bits of 2/pi whose product with |x| 256 falls below 2^10 matter; the
// 192 taken from bit e - 1 on give the product m W 2^-182, whose low 192 bits hold k in their top
// 10 and beta = b / P below. The bits of 2/pi left out add less than m 2^-182 < 2^-129; beta's
// bits after the first 128 are dropped (< 2^-128), the 63 after the first 53 rounded into
// beta_lo (< 2^-105 |beta_hi|) and the 12 after those dropped (< 2^-116 |beta_hi|). beta P is
// then a product of pairs (< 2^-104 |b|). False when |b| < 2^-60: those take the exact path.
template <bool Fused>
[[gnu::always_inline]] inline bool reduce_far(double ax, reduction &out) {
    uint64_t bits = bits_of(ax);
    uint64_t m = (bits & 0x000fffffffffffffu) | 0x0010000000000000u;
    int e = static_cast<int>(bits >> 52) - 1075;  // -79 .. 971
    // The window starts at bit e - 1 of 2/pi, which is bit e + 126 of the table (two zero words
    // lead it).
    unsigned offset = static_cast<unsigned>(e + 126);
    unsigned shift = offset & 63;
    const uint64_t *t = tables::two_over_pi + (offset >> 6);
    // (t[i + 1] >> 1) >> (63 - shift) is t[i + 1] >> (64 - shift), and 0 where shift is 0.
    uint64_t w0 = (t[0] << shift) | ((t[1] >> 1) >> (63 - shift));
    uint64_t w1 = (t[1] << shift) | ((t[2] >> 1) >> (63 - shift));
    uint64_t w2 = (t[2] << shift) | ((t[3] >> 1) >> (63 - shift));

    u128 p = static_cast<u128>(m) * w2;
    uint64_t low0 = static_cast<uint64_t>(p);
    p = static_cast<u128>(m) * w1 + static_cast<uint64_t>(p >> 64);
    uint64_t low1 = static_cast<uint64_t>(p);
    uint64_t low2 = m * w0 + static_cast<uint64_t>(p >> 64);

    // Half a step added, so that k is the nearest integer and the fraction is beta + 1/2.
    low2 += uint64_t{1} << 53;
    uint64_t top = ((low2 & ((uint64_t{1} << 54) - 1)) << 10) | (low1 >> 54);
    uint64_t next = (low1 << 10) | (low0 >> 54);
    // beta 2^128 = signed_top 2^64 + next: the top word less one half, as a signed number.
    int64_t signed_top = static_cast<int64_t>(top ^ 0x8000000000000000u);
    if (signed_top == 0 || signed_top == -1) return false;

    // |beta| and its sign without branches, which beta's sign would make unpredictable.
    uint64_t sign = static_cast<uint64_t>(signed_top >> 63);  // all ones when beta < 0
    u128 value = (static_cast<u128>(static_cast<uint64_t>(signed_top)) << 64) | next;
    u128 sign_mask = (static_cast<u128>(sign) << 64) | sign;
    u128 magnitude = (value ^ sign_mask) - sign_mask;
    int lead = __builtin_clzll(static_cast<uint64_t>(magnitude >> 64));
    magnitude <<= lead;
    // The top 53 bits exactly, the next 63 rounded, scaled by 2^-(53 + lead) and 2^-(116 + lead);
    // both fit a signed 64-bit integer, whose conversion is one instruction.
    double hi = static_cast<double>(static_cast<int64_t>(magnitude >> 75)) *
                double_of(static_cast<uint64_t>(1023 - 53 - lead) << 52);
    double lo = static_cast<double>(
                    static_cast<int64_t>(static_cast<uint64_t>(magnitude >> 12) & 0x7fffffffffffffffu)) *
                double_of(static_cast<uint64_t>(1023 - 116 - lead) << 52);
    uint64_t sign_bit = sign & 0x8000000000000000u;
    double beta_hi = double_of(bits_of(hi) ^ sign_bit), beta_lo = double_of(bits_of(lo) ^ sign_bit);

    double_double b = two_product<Fused>(beta_hi, tables::step_1);
    out.k = low2 >> 54;
    out.b = fast_two_sum(b.hi, b.lo + (beta_hi * tables::step_2 + beta_lo * tables::step_1));
    return std::fabs(out.b.hi) >= 0x1p-60;  // closer to a multiple of P, the bound would not hold
}

// (U, V) for each step j of a half turn as pairs of doubles, such that sin(j P + b) =
// U cos b + V sin b: (sin jP, cos jP) for the first quarter turn's 256 steps, and for the
// second's, where sin(pi/2 + a + b) = cos a cos b - sin a sin b, (cos a, -sin a), taken from the
// row 256 - j. Built from the quarter-turn table when compiled.
constexpr auto half_turn_table = [] {
    std::array<std::array<double, 4>, 512> t{};
    for (int j = 0; j < 256; j++) {
        const double *first = tables::step_table[j], *second = tables::step_table[256 - j];
        t[j] = {first[0], first[1], first[2], first[3]};
        t[256 + j] = {second[0], second[1], -second[2], -second[3]};
    }
    return t;
}();

// sin(x + quarter_turns pi/2) from the reduction of x, into f, where the bound decides it.
//
// With k' = k + 256 quarter_turns, the step within a full turn, x + ... = k' P + b: the row
// k' mod 512 of the half-turn table gives sin(k' P + b) up to the sign of the half turn,
// k' / 512 odd or even. So
//     f = U + V b + U (cos b - 1) + V (sin b - b),
// U and V from the table as pairs of doubles, V_hi b_hi exactly, cos b - 1 and sin b - b by their
// Taylor series to b^6 and b^7, b_lo entering as f's derivative times it, (V - U b_hi) b_lo.
//
// The error, with A = |U_hi|, |b| <= 2^-8.34 and b^2 <= 2^-16.68:
// - U's terms: cos b - 1 is at most 2^-17.68; its value carries the roundings of b^2, of the
//   series' last step and of its sum, 2^-70.7 each; U_hi times it and the sums that add it in and
//   what follows (three, or four where products round apart) as much again; U_lo (cos b - 1),
//   left out, as much: 2^-67.6 A with the series' remainder (2^-82 A).
// - b's terms: sin b - b is at most 2^-19.26 |b|, its series and V_hi b rounded within 2^-70.3 |b|
//   and 2^-72.3 |b|; the derivative leaves out V b^2 b_lo / 2, 2^-69.7 |b|; the sums 2^-70 |b|;
//   the reduction's own error 2^-70 |b| (2^-104 |b| + 2^-134, with |b| >= 2^-60): 2^-67.2 |b|.
// - the tables' pairs are within 2^-106 of their values; U_hi + V_hi b_hi is kept exactly.
// So the bound 2^-67 (A + |b_hi|) holds, and |f| <= A + |b_hi| (1 + 2^-50).
template <bool Fused>
[[gnu::always_inline]] inline bool sin_from(const reduction &r, int quarter_turns, double &f) {
    // Chosen by index, not by branches, which the quadrant would make unpredictable.
    uint64_t turns = r.k + (static_cast<uint64_t>(quarter_turns) << 8);
    const double *row = half_turn_table[turns & 511].data();
    static constexpr double half_turn_sign[2] = {1.0, -1.0};
    double half_turn = half_turn_sign[(turns >> 9) & 1];
    double b = r.b.hi, bl = r.b.lo;
    double u_hi = row[0], u_lo = row[1], v_hi = row[2], v_lo = row[3];

    double bb = b * b, b4 = bb * bb;
    double cos_m1 = mul_add<Fused>(b4, mul_add<Fused>(bb, -1.0 / 720, 1.0 / 24), -0.5 * bb);
    double sin_series = mul_add<Fused>(b4, -1.0 / 5040, mul_add<Fused>(bb, 1.0 / 120, -1.0 / 6));

    // U_hi + V_hi b exactly, as head.hi + head.lo: U_hi >= |V_hi b| for every row but the first,
    // where U_hi is 0 (no U is negative). Then the small terms, two by two as their inputs become
    // ready: head.lo, U_lo + V_lo b and the low half of V_hi b, and b_lo times f's derivative,
    // V - U b; and V (sin b - b), from V_hi b rounded, with U_hi (cos b - 1), the largest.
    double_double main = two_product<Fused>(v_hi, b);
    double_double head = fast_two_sum(u_hi, main.hi);
    double near_terms = mul_add<Fused>(bl, mul_add<Fused>(-u_hi, b, v_hi), mul_add<Fused>(v_lo, b, u_lo) + main.lo) +
                        head.lo;
    double series_terms = mul_add<Fused>(u_hi, cos_m1, (main.hi * bb) * sin_series);
    // f = head.hi + t within bound = 2^-67 (U_hi + |b|), t unnormalised, as saves a two-sum:
    // |t| <= 2^-17.6 U_hi + 2^-19 |b|. As in decided(), RN(t - wide) <= t - bound and
    // RN(t + wide) >= t + bound when wide - bound exceeds 2^-53 (|t| + wide) and wide's own
    // rounding: 2^-70 U_hi + 2^-71 |b| and 2^-75 of the bound do. Then when head.hi plus either
    // rounds to one double, so does f.
    double t = near_terms + series_terms;
    double wide = mul_add<Fused>(u_hi, 0x1p-67 + 0x1p-70 + 0x1p-75, std::fabs(b) * (0x1p-67 + 0x1p-71 + 0x1p-75));
    f = head.hi + (t - wide);
    bool ok = f == head.hi + (t + wide);
    f *= half_turn;
    return ok;
}

// sin(x + quarter_turns pi/2), correctly rounded, for finite |x| >= 2^-27: the far reduction in
// plain arithmetic, else the exact path. Apart, so that the fused path's common case saves no
// registers for it.
[[gnu::noinline]] double sin_or_cos_far(double x, int quarter_turns) {
    reduction r;
    double f;
    // The far reduction takes |x|: sin(-|x| + q pi/2) = sin(|x| + (2 - q) pi/2).
    int turns_of_magnitude = std::signbit(x) ? 2 - quarter_turns : quarter_turns;
    if (reduce_far<false>(std::fabs(x), r) && sin_from<false>(r, turns_of_magnitude, f)) return f;
    detail::sin_cos_handed_over.fetch_add(1, std::memory_order_relaxed);
    return detail::exact_sin_cos(std::fabs(x), turns_of_magnitude);
}

// sin(x + quarter_turns pi/2) for x outside 2^-26 <= |x| < 2^20 or where the near reduction
// cannot decide: tiny, huge and not finite arguments.
[[gnu::noinline]] double sin_or_cos_elsewhere(double x, int quarter_turns) {
    uint64_t magnitude = bits_of(x) & 0x7fffffffffffffffu;
    if (magnitude >= 0x7ff0000000000000u) return x - x;  // NaN for infinities and NaN
    // Below 2^-26, x - sin x < x^3/6 < 2^-54.58 x, closer than any midpoint: sin x rounds to x,
    // -0 and the subnormals included. Below 2^-27, 1 - cos x < x^2/2 < 2^-55, closer to 1 than
    // the midpoint 1 - 2^-54 below it.
    if (quarter_turns == 0 && magnitude < 0x3e50000000000000u) return x;
    if (quarter_turns == 1 && magnitude < 0x3e40000000000000u) return 1.0;
    return sin_or_cos_far(x, quarter_turns);
}

// sin(x + quarter_turns pi/2) for sin (quarter_turns 0) and cos (1), by the near reduction first
// where the fused multiply-add is there: of x itself, so that its sign costs nothing, and for
// 2^-26 <= |x| < 2^20 tested at once.
template <bool Fused>
[[gnu::always_inline]] inline double sin_or_cos(double x, int quarter_turns) {
    if constexpr (Fused) {
        uint64_t magnitude = bits_of(x) & 0x7fffffffffffffffu;
        if (magnitude - 0x3e50000000000000u < 0x4130000000000000u - 0x3e50000000000000u) {
            double f;
            reduction r;
            if (reduce_near(x, r) && sin_from<true>(r, quarter_turns, f)) return f;
        }
    }
    return sin_or_cos_elsewhere(x, quarter_turns);
}

// --- pow --------------------------------------------------------------------------------------

// x^n for finite x > 0 and 1 <= n <= 1024, correctly rounded, or NaN where this cannot decide.
//
// x = f 2^e with f in [1/sqrt 2, sqrt 2): f^n as h + l, h the plain powers of f, left to right over
// n's bits, and l what each product loses, kept alongside: a square (h + l)^2 ~ h^2 + 2h l takes
// h^2's error exactly and drops l^2, a product (h + l) f = h f + l f likewise. With |l| <= lambda h
// and lambda below n 2^-52 throughout, a square loses 2 lambda 2^-52 + lambda^2 + 2^-106 of the
// value (the rounding of the product with l and of the sum, and l^2) and a product
// 2 lambda 2^-53 + 2^-106. A square doubles the error so far and a product adds to it, so f^n is
// within (4 n^2 + 2 n^3 + n) 2^-104 of h + l, relative: below 2^-67 (n (n + 1) + n^3 / 4) 2^-34.
// (f^n lies within 2^-512 .. 2^512: nothing overflows, and no error term falls into the
// subnormals.) The scaling by 2^(n e) is exact wherever the result is a normal double; one that
// may be subnormal takes the exact path.
template <bool Fused>
[[gnu::always_inline]] inline double fast_integer_power(double x, int n) {
    uint64_t bits = bits_of(x);
    int64_t e = static_cast<int64_t>(bits >> 52) - 1023;
    if (e == -1023) {  // subnormal: scale it into the normal range first
        bits = bits_of(x * 0x1p64);
        e = static_cast<int64_t>(bits >> 52) - 1023 - 64;
    }
    double f = double_of((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    if (f > 1.4142135623730951) {  // f in [1/sqrt 2, sqrt 2), so that 2^-512 < f^n < 2^512
        f *= 0.5;
        e++;
    }
    double h = f, l = 0;
    for (int bit = 30 - __builtin_clz(static_cast<unsigned>(n)); bit >= 0; bit--) {
        double_double p = two_product<Fused>(h, h);
        l = mul_add<Fused>(h + h, l, p.lo);
        h = p.hi;
        if ((n >> bit) & 1) {
            p = two_product<Fused>(h, f);
            l = mul_add<Fused>(l, f, p.lo);
            h = p.hi;
        }
    }
    double_double power = fast_two_sum(h, l);
    // (+ 64: the scale must be at least 2^-28 of the value.)
    const double m = n;
    double rounded;
    if (!decided(power.hi, power.lo, (m * (m + 1) + m * m * m * 0.25 + 64) * 0x1p-34 * power.hi, rounded)) return NAN;

    // rounded is RN(f^n) in [2^-512, 2^512]; move its exponent by n e.
    int64_t exponent = static_cast<int64_t>(bits_of(rounded) >> 52) + n * e;
    if (exponent >= 2047) return INFINITY;  // at least 2^1024: past the largest double's midpoint
    if (exponent >= 1) return double_of(bits_of(rounded) + (static_cast<uint64_t>(n * e) << 52));
    if (exponent <= -53) return 0.0;  // below 2^-1075, the smallest subnormal's midpoint
    return NAN;                       // subnormal
}

template <bool Fused>
[[gnu::always_inline]] inline double integer_power(double ax, int n) {
    double result = fast_integer_power<Fused>(ax, n);
    if (!std::isnan(result)) return result;
    detail::pow_handed_over.fetch_add(1, std::memory_order_relaxed);
    return detail::exact_integer_power(ax, n);
}

// --- the functions ---------------------------------------------------------------------------

// cos x = sin(x + pi/2), from the reduction of x, not of x + pi/2, which would be rounded.
template <bool Fused>
[[gnu::always_inline]] inline double sin_of(double x) {
    return sin_or_cos<Fused>(x, 0);
}

template <bool Fused>
[[gnu::always_inline]] inline double cos_of(double x) {
    return sin_or_cos<Fused>(x, 1);
}

template <bool Fused>
[[gnu::always_inline]] inline double pow_of(double x, double y) {
    if (y == 0 || x == 1) return 1.0;  // C's pow: even for NaN
    // Integral exponents from 1 to 1024, every base: the contract the programs need and more.
    if (y >= 1 && y <= 1024 && y == std::trunc(y)) {
        int n = static_cast<int>(y);
        if (std::isnan(x)) return x + x;
        bool negative = std::signbit(x) && (n & 1);
        double ax = std::fabs(x);
        double result = ax;  // 0^n = 0 and inf^n = inf for n > 0
        if (ax != 0 && !std::isinf(ax)) result = integer_power<Fused>(ax, n);
        return negative ? -result : result;
    }
    // Other exponents are not rounded correctly: the C library's pow.
    return std::pow(x, y);
}

double sin_plain(double x) { return sin_of<false>(x); }
double cos_plain(double x) { return cos_of<false>(x); }
double pow_plain(double x, double y) { return pow_of<false>(x, y); }

// The fused versions, compiled for processors with the fused multiply-add, and whether this one
// has it. (The browser build has neither the instruction nor the question.)
#if defined(__x86_64__)
[[gnu::target("fma")]] double sin_fused(double x) { return sin_of<true>(x); }
[[gnu::target("fma")]] double cos_fused(double x) { return cos_of<true>(x); }
[[gnu::target("fma")]] double pow_fused(double x, double y) { return pow_of<true>(x, y); }
[[gnu::target("fma")]] double sin_cos_fused(double x, int quarter_turns) { return sin_or_cos<true>(x, quarter_turns); }
[[gnu::target("fma")]] double integer_power_fused(double ax, int n) { return integer_power<true>(ax, n); }
bool detect_fused() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}
#else
double sin_fused(double x) { return sin_of<false>(x); }
double cos_fused(double x) { return cos_of<false>(x); }
double pow_fused(double x, double y) { return pow_of<false>(x, y); }
double sin_cos_fused(double x, int quarter_turns) { return sin_or_cos<false>(x, quarter_turns); }
double integer_power_fused(double ax, int n) { return integer_power<false>(ax, n); }
bool detect_fused() { return false; }
#endif

// The versions sin, cos and pow call: the plain ones until the program's start has looked at the
// processor (a call before that is as correct, only slower), then the fused ones where it has the
// instruction. Chosen once, so that a call is one jump.
double (*sin_chosen)(double) = sin_plain;
double (*cos_chosen)(double) = cos_plain;
double (*pow_chosen)(double, double) = pow_plain;
const bool fused_available = [] {
    bool fused = detect_fused();
    if (fused) {
        sin_chosen = sin_fused;
        cos_chosen = cos_fused;
        pow_chosen = pow_fused;
    }
    return fused;
}();

}  // namespace

namespace detail {

bool fused_multiply_add_available() { return fused_available; }

double sin_cos_with(double x, int quarter_turns, bool fused) {
    return fused ? sin_cos_fused(x, quarter_turns) : sin_or_cos<false>(x, quarter_turns);
}

double integer_power_with(double ax, int n, bool fused) {
    return fused ? integer_power_fused(ax, n) : integer_power<false>(ax, n);
}

}  // namespace detail

double sin(double x) { return sin_chosen(x); }
double cos(double x) { return cos_chosen(x); }
double pow(double x, double y) { return pow_chosen(x, y); }

}  // namespace portable
