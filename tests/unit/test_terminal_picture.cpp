// The terminal backend's picture: where the frame goes in a terminal, the xterm colours, and
// that a frame redraws only the cells that changed.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "terminal/terminal_picture.h"

namespace {

TEST(TerminalPicture, LayoutIsTheLargestEvenRectangleOfTheShapeCentred) {
    struct row {
        int columns, rows, aspect_w, aspect_h;
        rectangle want;
    } cases[] = {
        {80, 24, 4, 3, {8, 0, 64, 48}},    // as tall as the terminal
        {100, 40, 4, 3, {0, 2, 100, 74}},  // as wide; 75 rows taken as 74, the top made even
        {120, 20, 4, 3, {33, 0, 53, 40}},
        {80, 24, 320, 200, {2, 0, 76, 48}},            // square pixels
        {1, 1, 4, 3, {0, 0, 1, 2}},                    // never less than one cell
        {10000, 10000, 4, 3, {4840, 9880, 320, 240}},  // no wider than the frame, centred
        {400, 300, 320, 200, {40, 200, 320, 200}},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        rectangle got = terminal_layout(c.columns, c.rows, c.aspect_w, c.aspect_h);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.w, c.want.w);
        EXPECT_EQ(got.h, c.want.h);
    }
}

TEST(TerminalPicture, NearestXtermColours) {
    EXPECT_EQ(nearest_xterm_colour(0, 0, 0), 16);
    EXPECT_EQ(nearest_xterm_colour(255, 255, 255), 231);
    EXPECT_EQ(nearest_xterm_colour(0, 0, 255), 21);
    EXPECT_EQ(nearest_xterm_colour(255, 0, 0), 196);
    EXPECT_EQ(nearest_xterm_colour(128, 128, 128), 244);  // a grey, nearer than the cube's 102
    EXPECT_EQ(nearest_xterm_colour(100, 140, 170), 67);   // cube (95, 135, 175)
    EXPECT_EQ(terminal_colour_depth("truecolor"), colour_depth::truecolor);
    EXPECT_EQ(terminal_colour_depth("24bit"), colour_depth::truecolor);
    EXPECT_EQ(terminal_colour_depth(nullptr), colour_depth::xterm256);
    EXPECT_EQ(terminal_colour_depth("yes"), colour_depth::xterm256);
}

// Colours between the cube's levels are shown as an ordered mix of two xterm colours whose
// average over a 4 x 4 block lies nearer the colour than any single xterm colour does (a dark
// gold too, which the nearest colour alone shows grey); a colour the cube holds is shown as
// itself.
TEST(TerminalPicture, XtermMixesComeNearerThanTheNearestColour) {
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    auto rgb_of = [&](int colour, int &r, int &g, int &b) {
        if (colour >= 232) {
            r = g = b = 8 + 10 * (colour - 232);
        } else {
            r = levels[(colour - 16) / 36];
            g = levels[(colour - 16) / 6 % 6];
            b = levels[(colour - 16) % 6];
        }
    };
    // What a 4 x 4 block shows, on average, in 8-bit sRGB per channel, mixed as light.
    auto block_average = [&](const xterm_mix &mix, double out[3]) {
        double sum[3] = {0, 0, 0};
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                int c[3];
                rgb_of(dithered_xterm_colour(mix, x, y), c[0], c[1], c[2]);
                for (int k = 0; k < 3; k++) {
                    double v = c[k] / 255.0;
                    sum[k] += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                }
            }
        for (int k = 0; k < 3; k++) {
            double v = sum[k] / 16;
            out[k] = 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
        }
    };
    struct {
        int r, g, b;
        bool between;  // lies between the cube's levels, so a mix must be taken
    } cases[] = {
        {0, 0, 115, true},  {20, 30, 90, true},     {200, 150, 40, true},  {150, 110, 20, true},
        {0, 0, 135, false}, {255, 255, 255, false}, {95, 135, 175, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << ", " << c.g << ", " << c.b);
        xterm_mix mix = xterm_mix_for(c.r, c.g, c.b);
        EXPECT_LE(mix.share, 8);
        EXPECT_EQ(mix.share > 0, c.between);
        if (!c.between) {
            EXPECT_EQ(mix.first, nearest_xterm_colour(c.r, c.g, c.b));
        }
        double shown[3];
        block_average(mix, shown);
        int nr, ng, nb;
        rgb_of(nearest_xterm_colour(c.r, c.g, c.b), nr, ng, nb);
        double mixed_error = std::pow(shown[0] - c.r, 2) + std::pow(shown[1] - c.g, 2) + std::pow(shown[2] - c.b, 2);
        double nearest_error = std::pow(nr - c.r, 2) + std::pow(ng - c.g, 2) + std::pow(nb - c.b, 2);
        if (c.between) {
            EXPECT_LT(mixed_error, nearest_error);
        }
        // The share of the block that takes the second colour is the share asked for.
        int seconds = 0;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) seconds += dithered_xterm_colour(mix, x, y) == mix.second && mix.share;
        EXPECT_EQ(seconds, mix.share);
    }
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// A terminal of 320 x 100 cells shows every frame pixel in a cell half of its own.
struct TerminalPictureOneToOne : testing::Test {
    std::vector<unsigned char> frame = std::vector<unsigned char>(320 * 200, 0);
    std::vector<unsigned char> palette = std::vector<unsigned char>(768, 0);
    terminal_picture picture = lay_out_picture(320, 100, 320, 200, colour_depth::truecolor);

    void SetUp() override {
        for (int i = 0; i < 256; i++) palette[3 * i] = static_cast<unsigned char>(i / 4);
        for (int k = 0; k < 320 * 200; k++) frame[k] = static_cast<unsigned char>(k % 7);
    }
    std::string draw() {
        std::string out;
        draw_picture(picture, frame.data(), palette.data(), out);
        return out;
    }
};

TEST_F(TerminalPictureOneToOne, TheFirstFrameClearsAndDrawsEveryCell) {
    std::string out = draw();
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_EQ(count(out, "\u2580") + count(out, " "), 320u * 100u);
}

// The dither is fixed in place: in xterm colours too, an unchanged frame writes nothing, and a
// changed palette is mixed again.
TEST_F(TerminalPictureOneToOne, AnUnchangedFrameInXtermColoursWritesNothing) {
    picture = lay_out_picture(320, 100, 320, 200, colour_depth::xterm256);
    for (int i = 0; i < 256; i++) palette[3 * i + 2] = static_cast<unsigned char>(i / 4);  // a blue ramp
    EXPECT_NE(draw(), "");
    EXPECT_EQ(draw(), "") << "an unchanged frame writes nothing in xterm colours";
    palette[3 * 3 + 1] = 40;  // index 3 turns green
    EXPECT_NE(draw(), "");
}

TEST_F(TerminalPictureOneToOne, OnlyChangedCellsAreDrawnAgain) {
    draw();
    EXPECT_EQ(draw(), "") << "an unchanged frame writes nothing";

    frame[57 * 320 + 200] = 200;  // cell column 200, row 28, lower half
    std::string out = draw();
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(count(out, "\u2580"), 1u);
    // The cursor goes there and both colours are set: the upper pixel's (index 4, 6-bit red 1,
    // 8-bit 4) and the lower's (index 200, 6-bit 50, 8-bit 203).
    EXPECT_EQ(out, "\x1b[29;201H\x1b[38;2;4;0;0;48;2;203;0;0m\u2580");

    // Cells side by side need no cursor move between them, and a colour in force is not set again.
    frame[57 * 320 + 200] = 0;
    for (int x = 10; x < 13; x++) frame[x] = frame[320 + x] = 6;
    out = draw();
    // Index 6 is 6-bit red 1 (8-bit 4) above and below: three spaces in that background.
    EXPECT_EQ(count(out, "H"), 2u);  // row 0 at column 10, then row 28 put back
    EXPECT_EQ(count(out, "\x1b[48;2;4;0;0m"), 1u);
    EXPECT_EQ(out.rfind("\x1b[1;11H\x1b[48;2;4;0;0m   \x1b[29;201H", 0), 0u) << out;
}

TEST_F(TerminalPictureOneToOne, ANewPaletteRedrawsTheCellsItChanges) {
    draw();
    palette[3 * 6] = 63;  // only index 6 changes colour
    std::string out = draw();
    size_t cells = 0;
    for (int row = 0; row < 100; row++)
        for (int x = 0; x < 320; x++) cells += frame[2 * row * 320 + x] == 6 || frame[(2 * row + 1) * 320 + x] == 6;
    EXPECT_EQ(count(out, "\u2580") + count(out, " "), cells);
}

}  // namespace
