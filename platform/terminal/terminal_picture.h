// The frame as coloured half blocks in a terminal: where it goes, in which colours, and the bytes
// that take the terminal from the picture it shows to the next one. Internal to platform/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "letterbox.h"

// How many colours the terminal shows: any 24-bit colour, or the 256 of xterm.
enum class colour_depth { truecolor, xterm256 };

// The depth a terminal announces in COLORTERM ("truecolor" or "24bit"); xterm256 otherwise.
colour_depth terminal_colour_depth(const char *colorterm);

// The 8-bit red, green, blue of xterm colour 16 to 255: the 6 x 6 x 6 cube, then 24 greys.
void xterm_rgb(int colour, int &r, int &g, int &b);

// The xterm colour nearest to 8-bit red, green, blue among 16 to 255 (the 6 x 6 x 6 cube and the
// 24 greys; the first 16 are the terminal's own and differ from one terminal to the next), by
// distance in the perceptual OKLab space.
int nearest_xterm_colour(int r, int g, int b);

// How an 8-bit colour is shown in xterm colours: a pixel takes second where the 4 x 4 ordered
// dither's threshold at its place is below share (of 16), else first; so that a region shows, on
// average, the colour between the two that is nearest the one wanted (in OKLab, mixed as light
// mixes), a gradient as a gradient rather than as bands.
struct xterm_mix {
    unsigned char first = 16, second = 16;
    unsigned char share = 0;  // 0 to 16: the sixteenths of a 4 x 4 block that take second
};
xterm_mix xterm_mix_for(int r, int g, int b);

// The xterm colour of a pixel at (x, y) of the picture's area showing mix.
int dithered_xterm_colour(const xterm_mix &mix, int x, int y);

// Where the frame goes in a terminal of columns x rows cells. A cell shows two pixels, the upper
// and the lower half, and is about twice as tall as wide, so these pixels are square: the area is
// the largest rectangle of shape aspect_w : aspect_h in columns x 2 rows pixels, centred, with an
// even top and height so that it fills whole cells.
rectangle terminal_layout(int columns, int rows, int aspect_w, int aspect_h);

// What a terminal shows of the frame, cell by cell, so that only changed cells are drawn again.
struct terminal_picture {
    int columns = 0, rows = 0;
    rectangle area;  // in pixels; cell rows area.y / 2 to (area.y + area.h) / 2 - 1
    colour_depth depth = colour_depth::truecolor;
    // For xterm colours, each palette index's mix, worked out again only when the palette changes.
    std::vector<unsigned char> mixed_palette;
    std::vector<xterm_mix> mixes;
    // Per cell of the area, row after row: its two colours as shown, or unknown.
    std::vector<uint64_t> shown;
};

// A picture of the frame at shape aspect_w : aspect_h for a terminal of columns x rows, whose
// cells are all unknown: the first drawing clears the screen and draws everything.
terminal_picture lay_out_picture(int columns, int rows, int aspect_w, int aspect_h, colour_depth depth);

// Appends to out the bytes that show frame (frame_width x frame_height palette indices) through
// palette6 (the DAC's 6-bit values) on the terminal: the screen cleared first when nothing of it
// is known, then every cell that differs from what it shows, each colour set only where it
// changes, the cursor moved only over cells that stay. Notes what the terminal then shows.
void draw_picture(terminal_picture &picture, const unsigned char *frame, const unsigned char *palette6,
                  std::string &out);
