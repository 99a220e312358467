// Numbers from the command line: the whole text, in range, or refused.
#include <gtest/gtest.h>

#include "scene_numbers.h"

namespace {

// Runs parse_integer over a table of texts with the bounds -3 and 255, both inclusive, checking
// the returned flag and the output variable for each row.
TEST(SceneNumbers, TakeOnlyAWholeDecimalIntegerInRange) {
    struct number_case {
        const char *text;
        bool taken;
        long long value;
    } cases[] = {
        {"0", true, 0},
        {"255", true, 255},
        {"-3", true, -3},
        {"007", true, 7},
        {"256", false, 0},
        {"-4", false, 0},
        {"4294967296", false, 0},               // wraps to 0 in 32 bits
        {"4294967551", false, 0},               // wraps to 255
        {"99999999999999999999999", false, 0},  // beyond 64 bits
        {"-9223372036854775809", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"5x", false, 0},
        {"0x10", false, 0},
        {"1e2", false, 0},
        {"2.0", false, 0},
    };
    for (const auto &c : cases) {
        // Starts outside the bounds, so no accepted text can yield this number and any write on
        // refusal shows up.
        long long v = 12345;
        EXPECT_EQ(parse_integer(c.text, -3, 255, v), c.taken) << '"' << c.text << '"';
        // A refused row's 0 is not compared: "256" must leave 12345 in v, while "007" must store
        // 7.
        EXPECT_EQ(v, c.taken ? c.value : 12345) << '"' << c.text << '"';
    }
}

}  // namespace
