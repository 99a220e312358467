// The copy to video memory with the background refill, and the lamp marker.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "program.h"
#include "vga.h"

namespace {

// Checks the frame copy and the lamp marker pixel by pixel. The fixture points the global screen2
// and screen3 at its own buffers, which to_screen and draw_light then work on, and clears both
// pointers before the vectors go. Each buffer is 500 bytes longer than the 64000-byte frame, so a
// test can look just past its end.
class Display : public testing::Test {
protected:
    void SetUp() override {
        draw.assign(64500, 0);
        background.assign(64500, 0);
        screen2 = draw.data();
        screen3 = background.data();
    }
    void TearDown() override { screen2 = screen3 = nullptr; }
    std::vector<unsigned char> draw, background;
};

TEST_F(Display, ToScreenShowsTheFrameAndRefillsFromTheBackground) {
    for (int a = 0; a < 64000; a++) {
        draw[a] = static_cast<unsigned char>(a * 7);
        background[a] = static_cast<unsigned char>(a * 13 + 1);
    }
    draw[64000 - 1] = 7;
    draw[64000] = 99;  // beyond the frame: neither shown nor refilled
    // The copy is needed because to_screen overwrites draw; the two patterns differ at every
    // index, so a missed refill shows.
    const std::vector<unsigned char> before = draw;
    to_screen();
    const unsigned char *video = MK_FP(0xA000, 0);
    for (int a = 0; a < 64000; a++) {
        ASSERT_EQ(video[a], before[a]) << a;
        ASSERT_EQ(draw[a], background[a]) << a;
    }
    EXPECT_EQ(video[199 * 320 + 319], 7);
    // The background holds 0 here, so a refill one byte too long would turn 99 into 0.
    EXPECT_EQ(draw[64000], 99);
}

TEST_F(Display, MarkerAtRestIsTheCrossAroundTheScreenCentre) {
    vertex lamp{};
    lamp.z = -300;  // the lamp at rest, turned
    draw_light(lamp);
    int lit = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            bool on_cross = (x == 159 && std::abs(y - 99) <= 5) || (y == 99 && std::abs(x - 159) <= 5);
            EXPECT_EQ(draw[y * 320 + x], on_cross ? 250 : 0) << x << "," << y;
            lit += on_cross;
        }
    // Two arms of 11 pixels share the centre: 11 + 11 - 1 = 21.
    EXPECT_EQ(lit, 21);
}

TEST_F(Display, MarkerProjectsItsOwnCopy) {
    vertex lamp{};
    lamp.x = -300;  // lamp turned onto the x axis
    lamp.drawx = 1234, lamp.drawy = 5678;
    draw_light(lamp);
    EXPECT_EQ(lamp.drawx, 1234);
    EXPECT_EQ(lamp.drawy, 5678);
    // -300 * 300 / 1300 + 159 = 89.77: centre (89, 99).
    EXPECT_EQ(draw[99 * 320 + 89], 250);
    EXPECT_EQ(draw[94 * 320 + 89], 250);
    EXPECT_EQ(draw[99 * 320 + 84], 250);
    // The arm spans columns 84 to 94, so 95 is the first one past it.
    EXPECT_EQ(draw[99 * 320 + 95], 0);
}

}  // namespace
