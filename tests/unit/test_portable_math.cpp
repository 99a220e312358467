// sin, cos and pow of portable_math.h: the bits they give where the C libraries part ways, their
// accuracy over the arguments the programs pass, and the special values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "portable_math.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

enum class function { sin, cos, pow };

double portable_value(function f, double x, double y) {
    switch (f) {
    case function::sin: return portable::sin(x);
    case function::cos: return portable::cos(x);
    case function::pow: return portable::pow(x, y);
    }
    return nan;
}

double library_value(function f, double x, double y) {
    switch (f) {
    case function::sin: return std::sin(x);
    case function::cos: return std::cos(x);
    case function::pow: return std::pow(x, y);
    }
    return nan;
}

// Arguments the programs pass where glibc 2.36 on an x86-64 with FMA and musl (the browser
// build's C library) give results a unit in the last place apart: spin angles as the frame loop
// sums them, and shading-map and highlight arguments with the programs' exponents. The want
// column is musl's result, which portable_math must give in every build; the library column is
// printed only, since it depends on the C library and the processor it picks a variant for.
TEST(PortableMath, GivesMuslsBitsWhereTheLibrariesDiffer) {
    struct {
        function f;
        uint64_t x;
        double y;
        uint64_t want;
    } cases[] = {
        {function::sin, 0xc00faad1279d94f7, 0, 0x3fe753b603d2b80c},  // -3.958406743523138
        {function::sin, 0xc021b7f506ed8111, 0, 0xbfe1257e3c182b64},  // -8.859291283123214
        {function::sin, 0xc028e1a455fbd082, 0, 0x3fc00aeb5da15a5b},  // -12.440706908215592
        {function::sin, 0xc048b5d3aceac773, 0, 0x3fe7ef299f743f0d},  // -49.420522322309715
        {function::cos, 0xc0051c8b6fbe6351, 0, 0xbfec0ab44e81c058},  // -2.638937829015426
        {function::cos, 0xc030f6f00c146b42, 0, 0xbfd3c6ef372fe82a},  // -16.9646003293849
        {function::cos, 0xc0357d0ded2aee3a, 0, 0xbfec0ab44e81c034},  // -21.488493750554177
        {function::cos, 0x40368f6df5083f99, 0, 0xbfeaf4ba24116c57},  // 22.56027156306627
        {function::pow, 0x3fdde1a52bfcaab7, 30, 0x3de0657f424f0898},
        {function::pow, 0x3fe9f7566e60b6c8, 30, 0x3f5f0e7c9a3b3bda},
        {function::pow, 0x3fec5ed9135aa22a, 30, 0x3f9ba846a0c49d64},
        {function::pow, 0x3fe79aec6429b3d2, 45, 0x3eb2fad3ab886f8a},
        {function::pow, 0x3fe8b88ef9653a54, 45, 0x3ee2f5504047ba3a},
        {function::pow, 0x3fd506ff3c3e2808, 12, 0x3eba8b534ad56e56},
        {function::pow, 0x3fd7e974c8085a44, 12, 0x3edf096eb03945e6},
        {function::pow, 0x3fd6f027edf72b0a, 12, 0x3ed2d845138be8a0},
        // Arguments far out, where the reduction by pi/2 takes 2/pi bit by bit.
        {function::sin, 0x4480f0cf064dd592, 0, 0xbfeb453ab76bf397},  // 1e22
        {function::cos, 0x7e37e43c8800759c, 0, 0xbfe2699022adc4c1},  // 1e300
        {function::sin, 0x7fefffffffffffff, 0, 0x3f7452fc98b34e97},  // the largest double
        {function::cos, 0x413e848080000000, 0, 0x3fef432a900a9c9f},  // 2000000.5
    };
    const char *names[] = {"sin", "cos", "pow"};
    int library_differs = 0;
    for (const auto &c : cases) {
        double x = from_bits(c.x);
        const char *name = names[static_cast<int>(c.f)];
        uint64_t got = bits(portable_value(c.f, x, c.y));
        EXPECT_EQ(got, c.want) << name << "(" << x << ", " << c.y << ")";
        uint64_t library = bits(library_value(c.f, x, c.y));
        if (library != c.want) {
            library_differs++;
            std::printf("  the C library here: %s(%a, %g) = %a, portable_math: %a\n", name, x, c.y, from_bits(library),
                        from_bits(got));
        }
    }
    std::printf("  the C library here differs on %d of these %zu arguments\n", library_differs, std::size(cases));
}

// Units in the last place between a double and a long double reference.
double ulps_off(double got, long double reference) {
    double nearest = static_cast<double>(reference);
    double ulp = std::nextafter(std::fabs(nearest), inf) - std::fabs(nearest);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - reference) / ulp);
}

// Within one unit of the long double result everywhere the programs go: a slip in carrying the
// algorithm over (a constant, a grouping, a shift) shows as an error of many.
TEST(PortableMath, AccurateOverTheProgramsArguments) {
    double worst_sin = 0, worst_cos = 0, worst_pow = 0;
    // Spin and lamp angles as the loop sums them, up to 20 steps a frame each way.
    for (int steps = -20; steps <= 20; steps += 3) {
        double speed = 0;
        for (int i = 0; i < std::abs(steps); i++) speed += steps > 0 ? 0.031415926535897934 : -0.031415926535897934;
        double angle = 0;
        for (int frame = 0; frame < 5000; frame++) {
            angle += speed;
            worst_sin = std::max(worst_sin, ulps_off(portable::sin(angle), std::sin(static_cast<long double>(angle))));
            worst_cos = std::max(worst_cos, ulps_off(portable::cos(angle), std::cos(static_cast<long double>(angle))));
        }
    }
    // The shading maps' z over their grid, and the highlight's argument across (0, 1].
    for (int i = 0; i < 256; i++) {
        for (int j = 0; j < 256; j++) {
            double x = (i - 127.5) / 127.5, y = (j - 127.5) / 127.5;
            double t = (1 - x * x) - y * y;
            if (t < 0) continue;
            double z = std::sqrt(t);
            for (double m : {30.0, 45.0})
                worst_pow = std::max(worst_pow, ulps_off(portable::pow(z, m), std::pow(static_cast<long double>(z),
                                                                                       static_cast<long double>(m))));
        }
    }
    for (int i = 1; i <= 100000; i++) {
        double v = i / 100000.0;
        worst_pow = std::max(worst_pow, ulps_off(portable::pow(v, 12.0), std::pow(static_cast<long double>(v), 12.0L)));
    }
    EXPECT_LT(worst_sin, 1.0);
    EXPECT_LT(worst_cos, 1.0);
    EXPECT_LT(worst_pow, 1.0);
}

TEST(PortableMath, SpecialValues) {
    struct {
        function f;
        double x, y, want;
    } cases[] = {
        {function::sin, 0.0, 0, 0.0},    {function::sin, 0x1p-30, 0, 0x1p-30},  // sin x = x below 2^-26
        {function::sin, inf, 0, nan},    {function::sin, nan, 0, nan},
        {function::cos, 0.0, 0, 1.0},    {function::cos, -inf, 0, nan},
        {function::cos, nan, 0, nan},    {function::pow, 0.0, 30, 0.0},
        {function::pow, 1.0, nan, 1.0},  {function::pow, nan, 0, 1.0},
        {function::pow, 0.7, 0, 1.0},    {function::pow, -0.5, 12, 0x1p-12},
        {function::pow, -2.0, 3, -8.0},  {function::pow, -0.5, 0.5, nan},
        {function::pow, 2.0, 2000, inf}, {function::pow, 0.5, 2000, 0.0},
        {function::pow, 0.0, -1, inf},   {function::pow, inf, 12, inf},
        {function::pow, 0.5, inf, 0.0},  {function::pow, 5e-324, 0.5, 0x1p-537},  // a subnormal x
    };
    for (const auto &c : cases) {
        double got = portable_value(c.f, c.x, c.y);
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(got)) << static_cast<int>(c.f) << " " << c.x << " " << c.y << ": " << got;
        else
            EXPECT_EQ(bits(got), bits(c.want)) << static_cast<int>(c.f) << " " << c.x << " " << c.y << ": " << got;
    }
    EXPECT_TRUE(std::signbit(portable::sin(-0.0)));
}

}  // namespace
