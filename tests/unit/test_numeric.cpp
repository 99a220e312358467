// The double-to-integer conversions every input may reach: truncation toward zero where the
// value fits, the stated result where it does not, and never undefined behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "port/numeric.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double two31 = 2147483648.0;

// The result is the truncated value modulo 65536, brought into 0 to 65535: -65537.0 gives -65537 +
// 2 * 65536 = 65535. Infinities and NaN give 0.
TEST(Numeric, TruncModulo65536) {
    struct {
        double v;
        uint16_t want;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {255.99, 255},
        {256.0, 256},
        {-0.5, 0},  // truncation toward zero, not floor
        {-1.0, 65535},
        {-1.5, 65535},
        {65535.9, 65535},
        {65536.0, 0},
        {65537.25, 1},
        {-65537.0, 65535},
        {two31 - 1, 65535},
        {-two31, 0},        // the one int32 the quick range test leaves to the general path
        {-two31 - 0.5, 0},  // truncates to -2^31
        {-two31 - 1, 65535},
        {two31, 0},
        {two31 + 65537, 1},
        {-(two31 + 65537), 65535},
        {0x1p60 + 0x1p20 * 3, 0},
        {0x1p52 + 5, 5},
        {-(0x1p52 + 5), 65531},
        {1e300, static_cast<uint16_t>(std::fmod(1e300, 65536.0))},
        {inf, 0},
        {-inf, 0},
        {nan, 0},
    };
    for (auto c : cases) EXPECT_EQ(trunc_mod65536(c.v), c.want) << "v = " << c.v;
}

TEST(Numeric, SaturatingTruncations) {
    struct {
        double v;
        int32_t want32;
        int16_t want16;
    } cases[] = {
        {0.0, 0, 0},
        {-7.9, -7, -7},
        {7.9, 7, 7},
        {32767.9, 32767, 32767},
        {32768.0, 32768, INT16_MAX},
        {-32768.9, -32768, INT16_MIN},
        {-32769.0, -32769, INT16_MIN},
        {two31 - 0.5, INT32_MAX, INT16_MAX},
        {two31, INT32_MAX, INT16_MAX},
        {-two31 - 0.5, INT32_MIN, INT16_MIN},
        {-two31 - 1, INT32_MIN, INT16_MIN},
        {1e300, INT32_MAX, INT16_MAX},
        {-inf, INT32_MIN, INT16_MIN},
        {inf, INT32_MAX, INT16_MAX},
        {nan, 0, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(saturate_to_int32(c.v), c.want32) << "v = " << c.v;
        EXPECT_EQ(saturate_to_int16(c.v), c.want16) << "v = " << c.v;
        // The saturated result equals the truncated value just when no clamping took place, so
        // want32 also tells whether the value fits. -two31 - 0.5 truncates to INT32_MIN and fits;
        // two31 is clamped to 2147483647, which differs from 2147483648, and does not.
        EXPECT_EQ(fits_int32(c.v), std::isfinite(c.v) && std::trunc(c.v) == c.want32) << "v = " << c.v;
    }
}

TEST(Numeric, WrappingArithmeticOf32BitRegisters) {
    // As plain int arithmetic this would be signed overflow, which is undefined.
    EXPECT_EQ(wrap_sub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(wrap_mul(65536, 65536), 0);
    EXPECT_EQ(wrap_mul(-3, 5), -15);
    // The full product is 0x100020001; dropping the bits above the lower 32 leaves 0x20001.
    EXPECT_EQ(wrap_mul(0x10001, 0x10001), 0x20001);
}

}  // namespace
