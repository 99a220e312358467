// The terminal backend's picture: where the frame goes in a terminal, the xterm colours, and
// that a frame redraws only the cells that changed.
#include <gtest/gtest.h>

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
        {120, 20, 4, 3, {33, 0, 53, 40}}, {80, 24, 320, 200, {2, 0, 76, 48}},  // square pixels
        {1, 1, 4, 3, {0, 0, 1, 2}},                                            // never less than one cell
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
