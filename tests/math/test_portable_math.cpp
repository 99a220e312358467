// sin, cos and pow of portable_math.h against MPFR's correctly rounded values: the arguments the
// programs meet, every binade and the hard cases, by both kinds of arithmetic the fast paths
// have; the exact paths on their own; and the special values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "math_arguments.h"
#include "mpfr_reference.h"
#include "port/portable_math.h"
#include "portable_math_internal.h"

namespace {

using math_arguments::function;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

bool same(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

const char *name(function f) { return f == function::sin ? "sin" : f == function::cos ? "cos" : "pow"; }

double portable_value(function f, double x, double y) {
    switch (f) {
    case function::sin: return portable::sin(x);
    case function::cos: return portable::cos(x);
    case function::pow: return portable::pow(x, y);
    }
    return nan;
}

// Counts and shows the first few results that differ from MPFR's.
struct mismatches {
    long count = 0;
    void check(const char *how, function f, double x, double y, double got, double want) {
        if (same(got, want)) return;
        if (++count <= 10) std::printf("  %s %s(%a, %g) = %a, correctly rounded %a\n", how, name(f), x, y, got, want);
    }
};

// sin, cos and pow as the programs call them, and each fast path with both arithmetics (the
// fused one where this processor has it), on every argument of the list.
TEST(PortableMath, RoundsCorrectlyOnTheArgumentList) {
    const bool fused = portable::detail::fused_multiply_add_available();
    const auto before = portable::detail::exact_paths_taken();
    mismatches wrong;
    long checked = 0;
    for (const auto &a : math_arguments::all()) {
        double want = mpfr_reference::value(a.f, a.x, a.y);
        wrong.check("", a.f, a.x, a.y, portable_value(a.f, a.x, a.y), want);
        checked++;
        for (bool use_fused : {false, true}) {
            if (use_fused && !fused) continue;
            const char *how = use_fused ? "fused" : "plain";
            if (a.f == function::pow) {
                if (a.x > 0 && a.x != 1)
                    wrong.check(how, a.f, a.x, a.y,
                                portable::detail::integer_power_with(a.x, static_cast<int>(a.y), use_fused), want);
            } else if (std::fabs(a.x) >= 0x1p-26) {
                wrong.check(how, a.f, a.x, a.y,
                            portable::detail::sin_cos_with(a.x, a.f == function::cos ? 1 : 0, use_fused), want);
            }
        }
    }
    const auto after = portable::detail::exact_paths_taken();
    std::printf(
        "  %ld arguments, %ld results differ; the exact paths took %llu of sin and cos, %llu of pow "
        "(fused multiply-add: %s)\n",
        checked, wrong.count, static_cast<unsigned long long>(after.sin_cos - before.sin_cos),
        static_cast<unsigned long long>(after.pow - before.pow), fused ? "yes" : "no");
    EXPECT_EQ(wrong.count, 0);
    EXPECT_GT(checked, 500000);
}

// The exact paths on their own, which the fast paths reach only for a few arguments in ten
// thousand: angles small, near and huge, bases across the binades with small and large exponents.
TEST(PortableMath, ExactPathsRoundCorrectly) {
    math_arguments::random_bits random{0x853C49E6748FEA9Bu};
    auto next_random = [&random] { return random.next(); };
    mismatches wrong;
    for (int i = 0; i < 3000; i++) {
        uint64_t r = next_random();
        int exponent = static_cast<int>(r % 1050) - 27;
        double x = std::ldexp(1 + static_cast<double>(next_random() >> 11) * 0x1p-53, exponent);
        for (int q = 0; q < 2; q++) {
            function f = q ? function::cos : function::sin;
            wrong.check("exact", f, x, 0, portable::detail::exact_sin_cos(x, q), mpfr_reference::value(f, x, 0));
        }
        double base = std::ldexp(1 + static_cast<double>(next_random() >> 11) * 0x1p-53, static_cast<int>(r % 64) - 48);
        int n = i % 2 ? static_cast<int>(1 + next_random() % 1024) : static_cast<int>(1 + next_random() % 50);
        wrong.check("exact", function::pow, base, n, portable::detail::exact_integer_power(base, n),
                    mpfr_reference::value(function::pow, base, n));
    }
    EXPECT_EQ(wrong.count, 0);
}

TEST(PortableMath, SpecialValues) {
    struct {
        function f;
        double x, y, want;
    } cases[] = {
        {function::sin, 0.0, 0, 0.0},
        {function::sin, -0.0, 0, -0.0},
        {function::sin, 0x1p-30, 0, 0x1p-30},  // sin x rounds to x below 2^-26
        {function::sin, -0x1p-1074, 0, -0x1p-1074},
        {function::sin, inf, 0, nan},
        {function::sin, -inf, 0, nan},
        {function::sin, nan, 0, nan},
        {function::cos, -0.0, 0, 1.0},
        {function::cos, 0x1p-28, 0, 1.0},
        {function::cos, -inf, 0, nan},
        {function::cos, nan, 0, nan},
        {function::pow, 0.0, 30, 0.0},
        {function::pow, -0.0, 3, -0.0},
        {function::pow, -0.0, 12, 0.0},
        {function::pow, 1.0, nan, 1.0},
        {function::pow, nan, 0, 1.0},
        {function::pow, nan, 12, nan},
        {function::pow, 0.7, 0, 1.0},
        {function::pow, -0.5, 12, 0x1p-12},
        {function::pow, -2.0, 3, -8.0},
        {function::pow, inf, 12, inf},
        {function::pow, -inf, 3, -inf},
        {function::pow, 2.0, 1023, 0x1p1023},
        {function::pow, 2.0, 1024, inf},
        {function::pow, 0.5, 1024, 0x1p-1024},  // exactly, a subnormal
        {function::pow, 0x1p-1074, 1, 0x1p-1074},
        {function::pow, 0x1.8p-214, 5, 0x1.e8p-1068},          // 121.5 2^-1074, a tie: to even, 122
        {function::pow, 134217727.0, 2, 18014398241046528.0},  // (2^27 - 1)^2, a tie: to even
        {function::pow, 0x1.fffffffffffffp1023, 2, inf},
        {function::pow, 0x1p-600, 2, 0.0},  // 2^-1200: below the subnormals
        {function::pow, 0x1.0000000000001p-1, 1024, 0x1.0000000000400p-1024},
        // Exponents outside the correctly rounded contract go to the C library's pow, exact here.
        {function::pow, 0x1p-1074, 0.5, 0x1p-537},
        {function::pow, 4.0, -1, 0.25},
    };
    for (const auto &c : cases) {
        double got = portable_value(c.f, c.x, c.y);
        EXPECT_TRUE(same(got, c.want)) << name(c.f) << "(" << c.x << ", " << c.y << ") = " << got << ", want "
                                       << c.want;
        if (c.f == function::pow && c.y >= 1 && c.y <= 1024 && !std::isnan(c.x)) {
            EXPECT_TRUE(same(c.want, mpfr_reference::value(c.f, c.x, c.y))) << "the table's own value: " << c.x;
        }
    }
}

}  // namespace
