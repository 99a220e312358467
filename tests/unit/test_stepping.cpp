// Repeated addition without the repetition, against the repetition itself.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "stepping.h"

namespace {

double add_one_by_one(double s, double d, uint64_t k) {
    for (uint64_t i = 0; i < k; i++) s += d;
    return s;
}

// The same double to the bit (so -0 differs from +0, and any NaN matches any NaN).
::testing::AssertionResult same_bits(double expected, double actual) {
    if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    if (std::bit_cast<uint64_t>(expected) == std::bit_cast<uint64_t>(actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "expected " << expected << ", got " << actual;
}

// Every count up to k, not only k itself: a run that goes wrong and right again shows.
void expect_like_the_additions(double s, double d, uint64_t k) {
    double plain = s;
    for (uint64_t i = 1; i <= k; i++) {
        plain += d;
        if (i <= 64 || i % 97 == 0 || i == k) {
            ASSERT_TRUE(same_bits(plain, raster::add_repeatedly(s, d, i)))
                << std::hexfloat << "s = " << s << ", d = " << d << ", after " << std::dec << i << " additions";
        }
    }
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();
constexpr double huge = std::numeric_limits<double>::max();

struct run_case {
    const char *name;
    double s, d;
    uint64_t k;
};

const run_case run_cases[] = {
    // The slope of 1/3 a column from far left of the screen: 40005 additions from -40002.
    {"a third a column", -40002.0, 1.0 / 3, 40005},
    {"map coordinate a pixel", 31.875, 1.275, 3000},
    {"negative steps down to zero and beyond", 100.25, -0.0123, 20000},
    {"through zero upwards", -3.0, 0.001, 8000},
    {"steps of a whole binade", 1.0, 1.0, 3000},
    {"binade crossed every few steps", 1e-300, 3e-301, 5000},
    // Half a grid step: every addition a tie, settled by the parity of the value.
    {"tie of half a step, even start", 1.0, 0x1p-53, 500},
    {"tie of half a step, odd start", 1.0 + 0x1p-52, 0x1p-53, 500},
    {"tie of one and a half steps", 1.0 + 0x1p-52, 0x1.8p-52, 3000},
    {"tie going down", 2.0 - 0x1p-52, -0x1.8p-53, 3000},
    {"tie of two and a half steps", 4096.0 + 0x1p-40, 0x1.4p-39, 3000},
    {"step below half a grid step", 1e16, 0.9, 1000},
    // Onto a binade's floor and below it, where the grid halves: 1 + u - 1.4u is 1 - u/2 there.
    {"down onto a binade floor", 1.0 + 0x1p-50, -0x1.6666666666666p-52, 10},
    {"less than half a grid step down from a floor", 1.0, -0x1.999999999999ap-54, 1000},
    {"step of exactly half a grid step on an odd value", 0x1p53 + 2, 1.0, 1000},
    {"integers past 2^53", 0x1p53 - 20, 3.0, 1000},
    {"negative value, positive step", -1e10, 12345.678, 10000},
    {"negative value, negative step", -0.7, -1e-4, 20000},
    {"subnormal steps from zero", 0.0, tiny * 3, 5000},
    {"subnormal steps across zero", tiny * 2000, -tiny * 3, 5000},
    {"subnormal steps onto zero", -tiny * 30, tiny * 3, 20},
    {"from the subnormals into the normals", 0x1p-1022 - tiny * 100, tiny * 7, 1000},
    {"from the normals into the subnormals", 0x1p-1021 + 0x1p-1070, -0x1p-1050, 100000},
    {"negative zero plus a step", -0.0, 0.5, 10},
    {"negative zero plus a negative step", -0.0, -tiny, 10},
    {"zero step on negative zero", -0.0, 0.0, 10},
    {"negative zero step on negative zero", -0.0, -0.0, 10},
    {"zero step", 5.5, 0.0, 10},
    {"exact cancellation", 1.5, -0.5, 10},
    {"overflow", huge * 0.9999999999999, huge / 1e6, 3000},
    {"up against the top binade", huge, -huge / 0x1p52, 1000},
    {"infinite step", 1.0, inf, 5},
    {"infinite value", -inf, 1.0, 5},
    {"infinite value and opposite step", inf, -inf, 5},
    {"NaN step", 1.0, nan, 5},
    {"NaN value", nan, 1.0, 5},
};

TEST(AddRepeatedly, GivesWhatTheAdditionsGiveOneByOne) {
    for (const run_case &c : run_cases) {
        SCOPED_TRACE(c.name);
        expect_like_the_additions(c.s, c.d, c.k);
    }
}

TEST(AddRepeatedly, NoAdditionsLeaveTheValue) {
    EXPECT_TRUE(same_bits(-0.0, raster::add_repeatedly(-0.0, 1.0, 0)));
    EXPECT_TRUE(same_bits(3.25, raster::add_repeatedly(3.25, inf, 0)));
}

// Random values and steps of every relation of magnitude, signs both ways, steps that are
// exactly a tie for the value's binade included.
TEST(AddRepeatedly, RandomRunsMatchTheAdditions) {
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int> exponent(-60, 60);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<uint64_t> count(1, 4000);
    for (int trial = 0; trial < 3000; trial++) {
        double s = std::ldexp(mantissa(random), exponent(random)) * (coin(random) ? -1 : 1);
        double d;
        int kind = trial % 4;
        if (kind == 3) {
            // A tie: an odd number of half grid steps of s's binade.
            int e;
            std::frexp(s, &e);
            std::uniform_int_distribution<int> halves(0, 40);
            d = std::ldexp(2.0 * halves(random) + 1, e - 54);
        } else {
            int spread = kind == 0 ? 10 : kind == 1 ? 40 : 55;
            std::uniform_int_distribution<int> offset(-spread, 2);
            int e;
            std::frexp(s, &e);
            d = std::ldexp(mantissa(random), e + offset(random));
        }
        if (coin(random)) d = -d;
        uint64_t k = count(random);
        ASSERT_TRUE(same_bits(add_one_by_one(s, d, k), raster::add_repeatedly(s, d, k)))
            << std::hexfloat << "s = " << s << ", d = " << d << ", k = " << std::dec << k;
    }
}

// Runs far longer than any test could add one by one: split anywhere, they agree with
// themselves, and where the steps are whole numbers they land where arithmetic says.
TEST(AddRepeatedly, LongRunsSplitAnywhereAgree) {
    const uint64_t k = 3000000000ull;
    const double starts[] = {-2147483648.0, -1e6 + 0.1, 0.3, 1e-12};
    const double steps[] = {1.0 / 3, 0.9999999, -1e-3, 7.25e-5, 1e-9};
    for (double s : starts)
        for (double d : steps) {
            double whole = raster::add_repeatedly(s, d, k);
            for (uint64_t split : {uint64_t{1}, uint64_t{12345}, k / 3, k - 1}) {
                double half = raster::add_repeatedly(s, d, split);
                ASSERT_TRUE(same_bits(whole, raster::add_repeatedly(half, d, k - split)))
                    << std::hexfloat << "s = " << s << ", d = " << d << ", split at " << std::dec << split;
            }
        }
    EXPECT_EQ(raster::add_repeatedly(-2147483648.0, 0.5, 4294967296ull), 0.0);
    EXPECT_EQ(raster::add_repeatedly(0.0, 1.0, 9007199254740992ull), 0x1p53);
    // Past 2^53 adding 1 is a tie every time and the even neighbour is the value itself.
    EXPECT_EQ(raster::add_repeatedly(0x1p53, 1.0, 1000000000000ull), 0x1p53);
    // A step below a quarter grid step down from a binade's floor rounds back to the floor.
    EXPECT_EQ(raster::add_repeatedly(1.0, -0x1p-55, 1000000000000ull), 1.0);
    // Adding 3 there is a tie between +2 and +4, and the even one is +4 every time.
    EXPECT_EQ(raster::add_repeatedly(0x1p53, 3.0, 1000000), 0x1p53 + 4e6);
}

}  // namespace
