// Frames for tesk-record and tesk-compare: a captured frame read back, grown (4:3, whole
// multiples), four put side by side in a grid and labelled with a small font of our own.
#pragma once

#include <array>
#include <string>
#include <vector>

// A picture of palette indices and the 256-entry palette it is shown through, in the DAC's
// 6-bit values (as the programs set it, and as the PNG writer takes it).
struct frame {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;         // width * height indices, row after row
    std::array<unsigned char, 768> palette{};  // 6-bit red, green, blue of each entry

    bool operator==(const frame &) const = default;
};

// Reads one of the programs' captures: a 320 x 200 indexed PNG whose palette has 256 entries of
// 6-bit components widened to 8 bits. False, with why naming the file, for anything else.
bool read_capture(const std::string &path, frame &out, std::string &why);

// The frame grown: every pixel scale x scale, and with aspect the rows shown 1.2 times as tall
// (200 rows become 240, by repeating every fifth), as the 4:3 screen showed them. Indices and
// palette stay as they are.
frame grown(const frame &f, bool aspect, int scale);

// The brightest and the darkest entries of a palette (by luminance; the lowest index of equals).
int brightest_entry(const std::array<unsigned char, 768> &palette);
int darkest_entry(const std::array<unsigned char, 768> &palette);

// The labels' font: 5 x 7 glyphs drawn `label_dot` pixels a dot, one dot apart, in a box of the
// darkest entry with a dot's margin. Characters without a glyph are drawn as a box.
constexpr int label_dot = 2;

// The part of a picture that label(text) at (x, y) covers.
struct label_box {
    int x, y, w, h;
};
label_box label_area(const std::string &text, int x, int y);

// Draws text at (x, y) into f: the box in the darkest entry, the glyphs in the brightest. Only
// the pixels of label_area change; what of it lies outside the picture is not drawn.
void draw_label(frame &f, const std::string &text, int x, int y);

// The four frames (same size and palette) in a 2 x 2 grid, left to right and top to bottom,
// each labelled with its name in its top-left corner. False, with why, when they do not match.
bool grid_of_four(const std::array<const frame *, 4> &frames, const std::array<std::string, 4> &names, frame &out,
                  std::string &why);

// Where grid_of_four puts each label, for a quarter at (x, y).
constexpr int label_inset = 4;
