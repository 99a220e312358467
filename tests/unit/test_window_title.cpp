// The window title's text and its once-a-second frame count.
#include <gtest/gtest.h>

#include "window/window_title.h"

namespace {

TEST(WindowTitle, Text) {
    EXPECT_EQ(window_title("tesk_env", "torus", 70), "tesk_env \u2014 torus \u2014 70 fps");
    EXPECT_EQ(window_title("teskreal", "vase", -1), "teskreal \u2014 vase");
    EXPECT_EQ(window_title("teskfake", "", 12), "teskfake \u2014 12 fps");
    EXPECT_EQ(window_title("tesk_env", "torus", 70, true),
              "tesk_env \u2014 torus \u2014 70 fps \u2014 f g h spin it, k ; o l turn the lamp, a ends");
}

TEST(WindowTitle, CountsTheFramesOfEachSecond) {
    using namespace std::chrono;
    title_clock clock;
    const auto t0 = pacing_clock::time_point{} + seconds(5);
    int fps = -1;
    EXPECT_FALSE(clock.frame_shown(t0, fps));  // the count begins
    for (int k = 1; k < 70; k++) EXPECT_FALSE(clock.frame_shown(t0 + milliseconds(k * 1000 / 70), fps)) << k;
    EXPECT_TRUE(clock.frame_shown(t0 + milliseconds(1000), fps));
    EXPECT_EQ(fps, 70);
    // A slow second: 10 frames over 2 seconds is 5 a second, said once the second is over.
    for (int k = 1; k < 10; k++) EXPECT_FALSE(clock.frame_shown(t0 + milliseconds(1000 + k * 100), fps));
    EXPECT_TRUE(clock.frame_shown(t0 + milliseconds(3000), fps));
    EXPECT_EQ(fps, 5);
}

}  // namespace
