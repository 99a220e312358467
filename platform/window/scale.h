// The frame scaled into the window: which frame pixels each window pixel takes its colour from
// (sharp or smooth), what changed since the last frame, and the software path's palette lookup
// and scaling in one pass. Internal to platform/.
#pragma once

#include <cstdint>
#include <vector>

#include "backend.h"
#include "letterbox.h"
#include "window_settings.h"

// The longest side of an output that is drawn: no display has more pixels a side.
constexpr int largest_output_side = 65535;

// True when an output of w x h pixels (four bytes each) can be drawn: neither side longer than
// largest_output_side, and all its bytes countable in an int, which is how SDL counts the bytes of
// a window's surface (a larger one would wrap round and be given too little memory).
bool output_drawable(int w, int h);

// The whole factor that sharp scaling takes by nearest neighbour, from source_length pixels to
// output_length: the largest that fits, and at least 1.
int whole_factor(int source_length, int output_length);

// How one pixel along an axis of the output takes its colour: source pixel first's, mixed with
// second's in the proportion weight / 256 (weight 0: first's alone, and second == first).
struct axis_tap {
    int first, second, weight;
};

// The taps of the output_length pixels along an axis of source_length pixels. Linear steps
// sample as a GPU samples a texture: the centre of output pixel o falls at
// (o + 1/2) * texture / output in texture pixels, between the centres of the two nearest, with
// the texture's edges repeated outwards. At a whole scale every tap is a single source pixel.
std::vector<axis_tap> axis_taps(int source_length, int output_length, pixel_filter filter);

// The output pixels whose colour depends on the source pixels first to last along an axis, as
// the first of them and their count (0 when none does).
void output_span(const std::vector<axis_tap> &taps, int first, int last, int &start, int &count);

// Makes kept (a frame of size.w x size.h indices, size.w a multiple of 8) the same as incoming,
// copying only what differs, and gives the smallest rectangle holding every pixel that did. False
// when the two were the same.
bool take_changes(unsigned char *kept, const unsigned char *incoming, rectangle &changed, frame_size size = {});

// Writes the part area (in picture pixels, inside xs.size() x ys.size()) of frame scaled by the
// taps, through colours (the 32-bit pixel of each palette index, four 8-bit channels), into the
// picture whose top-left pixel is at out, pitch bytes a row; the frame is frame_row_length indices
// a row.
void scale_frame(const unsigned char *frame, const uint32_t *colours, const std::vector<axis_tap> &xs,
                 const std::vector<axis_tap> &ys, rectangle area, unsigned char *out, int pitch,
                 int frame_row_length = frame_width);
