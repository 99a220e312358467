// Captured frames read back, grown, put in a grid of four and labelled.
#include "record_frames.h"

#include <cstring>

#include "indexed_png.h"

namespace {

// Turns a captured PNG into a frame of palette indices, enlarges such frames by repeating pixels,
// and joins four of them into one labelled picture. Colours are never mixed: indices are only
// copied or picked, so a palette passes through with its entries in place. The grid checks its
// four frames first, copies them next, and draws the labels last, since these choose their two
// colours from the finished picture's palette. Failures come back as false with a message in why;
// the functions keep no state between calls.
constexpr int capture_width = 320, capture_height = 200;

// The glyphs, 5 dots wide and 7 tall, row after row ('#' a dot).
struct glyph {
    char c;
    const char *dots;
};
// Each string must hold 35 dots once its spaces are left out. Only small letters are here, so a
// capital is drawn as the unknown glyph.
constexpr glyph font[] = {
    {'a', ".......... .###. ....# .#### #...# .####"},  {'b', "#.... #.... ####. #...# #...# #...# ####."},
    {'c', ".......... .#### #.... #.... #.... .####"},  {'d', "....# ....# .#### #...# #...# #...# .####"},
    {'e', ".......... .###. #...# ##### #.... .###."},  {'f', "..##. .#... ####. .#... .#... .#... .#..."},
    {'g', "..... .#### #...# #...# .#### ....# .###."}, {'h', "#.... #.... ####. #...# #...# #...# #...#"},
    {'i', "..#.. ..... .##.. ..#.. ..#.. ..#.. .###."}, {'j', "...#. ..... ..##. ...#. ...#. #..#. .##.."},
    {'k', "#.... #.... #..#. #.#.. ##... #.#.. #..#."}, {'l', ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'m', ".......... ##.#. #.#.# #.#.# #.#.# #.#.#"},  {'n', ".......... ####. #...# #...# #...# #...#"},
    {'o', ".......... .###. #...# #...# #...# .###."},  {'p', "..... ####. #...# #...# ####. #.... #...."},
    {'q', "..... .#### #...# #...# .#### ....# ....#"}, {'r', ".......... #.##. ##..# #.... #.... #...."},
    {'s', ".......... .#### #.... .###. ....# ####."},  {'t', ".#... .#... ####. .#... .#... .#..# ..##."},
    {'u', ".......... #...# #...# #...# #..## .##.#"},  {'v', ".......... #...# #...# #...# .#.#. ..#.."},
    {'w', ".......... #...# #...# #.#.# #.#.# .#.#."},  {'x', ".......... #...# .#.#. ..#.. .#.#. #...#"},
    {'y', "..... #...# #...# #...# .#### ....# .###."}, {'z', ".......... ##### ...#. ..#.. .#... #####"},
    {'0', ".###. #...# #..## #.#.# ##..# #...# .###."}, {'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'2', ".###. #...# ....# ...#. ..#.. .#... #####"}, {'3', "####. ....# ....# .###. ....# ....# ####."},
    {'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#."}, {'5', "##### #.... ####. ....# ....# #...# .###."},
    {'6', "..##. .#... #.... ####. #...# #...# .###."}, {'7', "##### ....# ...#. ..#.. .#... .#... .#..."},
    {'8', ".###. #...# #...# .###. #...# #...# .###."}, {'9', ".###. #...# #...# .#### ....# ...#. .##.."},
    {'_', ".......... ..... ..... ..... ..... #####"},  {'-', ".......... ..... .###. ..... ..... ....."},
    {'.', ".......... ..... ..... ..... .##.. .##.."},  {' ', ".......... ..... ..... ..... ..... ....."},
};
constexpr const char *unknown_glyph = "##### #...# #...# #...# #...# #...# #####";

// Dot (column, row) of c's glyph. Spaces only make the rows readable: every five dots are a
// row, so two blank rows at the top may be written as one run of ten.
bool dot(char c, int column, int row) {
    // Stays in place when no entry matches. The search does not stop at a match, so of two entries
    // for one character the later would win.
    const char *dots = unknown_glyph;
    for (const glyph &g : font)
        if (g.c == c) dots = g.dots;
    int r = 0, k = 0;
    for (const char *p = dots; *p; p++) {
        if (*p == ' ') continue;
        // Tested before k moves on: column 2 of row 1 is found at the eighth dot, when r is 1 and
        // k is 2.
        if (r == row && k == column) return *p == '#';
        if (++k == 5) {
            k = 0;
            r++;
        }
    }
    return false;
}

// The weights add up to 1000 and the sum stays in whole numbers, so 6-bit entries give 0 to 63000
// and compare without rounding.
int luminance(const std::array<unsigned char, 768> &palette, int i) {
    return 299 * palette[3 * i] + 587 * palette[3 * i + 1] + 114 * palette[3 * i + 2];
}

}  // namespace

bool read_capture(const std::string &path, frame &out, std::string &why) {
    indexed_image image;
    if (!read_indexed_png(path, image, &why)) return false;
    // The palette's size must be settled here, as the loop below reads 768 bytes of it.
    if (image.width != capture_width || image.height != capture_height || image.palette.size() != 768) {
        why = path + ": not a 320 x 200 capture with 256 palette entries";
        return false;
    }
    out.width = image.width;
    out.height = image.height;
    // The pixels move before the palette is checked, so after a false return out may be partly
    // filled and is not to be used.
    out.pixels = std::move(image.pixels);
    for (int k = 0; k < 768; k++) {
        unsigned char c = image.palette[k] >> 2;
        // Widening repeats the top two bits at the bottom, and only a value that survives the
        // round trip is taken: 130 gives 32 and then 130 again, while 128 also gives 32 and is
        // refused.
        if (static_cast<unsigned char>(c << 2 | c >> 4) != image.palette[k]) {
            why = path + ": its palette is not one of 6-bit values";
            return false;
        }
        out.palette[k] = c;
    }
    return true;
}

frame grown(const frame &f, bool aspect, int scale) {
    frame out;
    out.width = f.width * scale;
    // Multiplied before divided, so 200 rows become 240; a height that is no multiple of 5 rounds
    // down, 7 becoming 8.
    out.height = (aspect ? f.height * 6 / 5 : f.height) * scale;
    out.palette = f.palette;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; y++) {
        // The division must come before the multiplication by the width, as it yields a whole
        // source row. From 200 to 240 rows, y = 0 to 6 take rows 0, 0, 1, 2, 3, 4, 5.
        const unsigned char *source = &f.pixels[static_cast<size_t>(y) * f.height / out.height * f.width];
        unsigned char *row = &out.pixels[static_cast<size_t>(y) * out.width];
        for (int x = 0; x < out.width; x++) row[x] = source[x / scale];
    }
    return out;
}

int brightest_entry(const std::array<unsigned char, 768> &palette) {
    int best = 0;
    for (int i = 1; i < 256; i++)
        if (luminance(palette, i) > luminance(palette, best)) best = i;
    return best;
}

int darkest_entry(const std::array<unsigned char, 768> &palette) {
    int best = 0;
    for (int i = 1; i < 256; i++)
        if (luminance(palette, i) < luminance(palette, best)) best = i;
    return best;
}

label_box label_area(const std::string &text, int x, int y) {
    // A character takes 6 dots, its glyph and a gap; the last gap serves as the right margin and
    // the extra dot is the left one. Four characters give 25 dots, 50 pixels wide and 18 high.
    return {x, y, (6 * static_cast<int>(text.size()) + 1) * label_dot, 9 * label_dot};
}

void draw_label(frame &f, const std::string &text, int x, int y) {
    const unsigned char ink = static_cast<unsigned char>(brightest_entry(f.palette));
    const unsigned char paper = static_cast<unsigned char>(darkest_entry(f.palette));
    label_box box = label_area(text, x, y);
    for (int py = box.y; py < box.y + box.h; py++)
        for (int px = box.x; px < box.x + box.w; px++) {
            // Clipping pixel by pixel lets x and y be negative or the box run past an edge.
            if (px < 0 || py < 0 || px >= f.width || py >= f.height) continue;
            // In dots from the box's corner; the text starts one dot in.
            int dx = (px - box.x) / label_dot - 1, dy = (py - box.y) / label_dot - 1;
            // Six dots a character: dx / 6 picks the character and dx % 6 its column, 5 being the
            // gap. At 17 pixels from the box's left edge dx is 7, so character 1, column 1. The
            // length is tested before text is indexed.
            bool inked = dx >= 0 && dy >= 0 && dy < 7 && dx % 6 < 5 && dx / 6 < static_cast<int>(text.size()) &&
                         dot(text[dx / 6], dx % 6, dy);
            f.pixels[static_cast<size_t>(py) * f.width + px] = inked ? ink : paper;
        }
}

bool grid_of_four(const std::array<const frame *, 4> &frames, const std::array<std::string, 4> &names, frame &out,
                  std::string &why) {
    // A reference into the caller's frames, still read after out is resized, so out must not be
    // one of the four.
    const frame &first = *frames[0];
    for (int k = 1; k < 4; k++) {
        if (frames[k]->width != first.width || frames[k]->height != first.height) {
            why = names[k] + "'s frame is not the size of " + names[0] + "'s";
            return false;
        }
        // Whole palettes are compared, so a difference in an entry that no pixel uses is refused
        // too. Both checks come before out is touched.
        if (frames[k]->palette != first.palette) {
            why = names[k] + "'s palette differs from " + names[0] + "'s, so the four cannot share one picture";
            return false;
        }
    }
    out.width = 2 * first.width;
    out.height = 2 * first.height;
    out.palette = first.palette;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
    for (int k = 0; k < 4; k++) {
        // k = 3 in frames of 320 x 200 starts at left 320, top 200.
        const int left = k % 2 * first.width, top = k / 2 * first.height;
        for (int y = 0; y < first.height; y++)
            std::memcpy(&out.pixels[static_cast<size_t>(top + y) * out.width + left],
                        &frames[k]->pixels[static_cast<size_t>(y) * first.width], static_cast<size_t>(first.width));
    }
    // A second pass, after all the copying: a name too long for its quarter runs on into the next,
    // and a later copy would cover that part.
    for (int k = 0; k < 4; k++)
        draw_label(out, names[k], k % 2 * first.width + label_inset, k / 2 * first.height + label_inset);
    return true;
}
