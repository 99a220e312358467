// The frames and palettes the platform probe shows, shared with the tests that check them.
#pragma once

constexpr int probe_width = 320;
constexpr int probe_height = 200;

// The palette index at pixel (x, y) of frame k. Neighbours differ, so a pixel shown out of
// place shows the wrong colour.
inline unsigned char probe_index(int x, int y, int k) { return static_cast<unsigned char>(x + 7 * y + k); }

struct probe_colour {
    int r, g, b;  // 6-bit DAC components
};

// Entry i of palette 0 or 1: 256 distinct colours, none of them black (red + blue is 63), so the
// letterbox around the frame tells from it. Palette 1 is palette 0 with red and blue exchanged,
// which changes every entry.
inline probe_colour probe_palette(int which, int i) {
    int r = i >> 2, g = 21 * (i & 3), b = 63 - (i >> 2);
    return which == 0 ? probe_colour{r, g, b} : probe_colour{b, g, r};
}

// A 6-bit component as a display, a capture or a screenshot must show it in 8 bits. Written out
// here rather than taken from the platform, so the tests check the platform against it.
inline int probe_eight_bits(int c) { return (c << 2) | (c >> 4); }
