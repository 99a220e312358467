// The frame-rate report's average.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "program.h"

namespace {

// Formats with %f, so a rate is compared as text rounded to six decimals: 1 frame in 3 ticks must
// read 333.333333.
std::string printed(double fps) {
    char line[64];
    std::snprintf(line, sizeof line, "Average frames per second: %f\n", fps);
    return line;
}

// Readings are in milliseconds, so 100 frames over 4000 give 25. From INT32_MAX - 1 to INT32_MIN +
// 1 is 3 ticks modulo 2^32, hence 3 frames give 1000.
TEST(FramesPerSecond, FramesOverTheSecondsBetweenTheReadings) {
    struct row {
        double frames;
        int32_t cstart, cend;
        const char *line;
    } cases[] = {
        {100, 0, 4000, "Average frames per second: 25.000000\n"},
        {70, 1234, 2234, "Average frames per second: 70.000000\n"},
        {1, 10, 13, "Average frames per second: 333.333333\n"},
        {3, INT32_MAX - 1, INT32_MIN + 1, "Average frames per second: 1000.000000\n"},  // the clock wraps
        {5, 777, 777, "Average frames per second: 0.000000\n"},                         // no time passed
    };
    for (const row &c : cases) EXPECT_EQ(printed(frames_per_second(c.frames, c.cstart, c.cend)), c.line);
}

}  // namespace
