// Background pictures: loading an image, resampling it for the 4:3 screen and mapping it onto
// palette entries with dithering.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scene_image_decoder.h"
#include "scene_palette.h"
#include "scene_reader.h"

constexpr int picture_width = 320;
constexpr int picture_height = 200;
constexpr int picture_bytes = picture_width * picture_height;

// A background picture file's content: one palette index per pixel, rows top to bottom.
using picture = std::vector<unsigned char>;

// An image in 8-bit sRGB values held as floats, three per pixel, rows top to bottom.
struct rgb_image {
    int width = 0, height = 0;
    std::vector<float> rgb;
};

enum class dither_method { floyd_steinberg, ordered, none };

// The palette entries a picture may use, first to last inclusive.
struct entry_range {
    int first = 0, last = 255;
};

// The largest image taken, in pixels (64 megapixels, 8192 x 8192): decoded into floats it
// already takes 768 MB. And the largest image file.
constexpr long long max_image_pixels = 64ll << 20;
constexpr size_t max_image_file_bytes = size_t{256} << 20;

// Loads a PNG, JPEG, BMP or GIF (its first frame) of at most max_image_pixels from a regular
// file of at most max_image_file_bytes; false (with why) otherwise. The image is decoded by
// read_image, within limits.
bool load_image(const std::string &path, rgb_image &out, std::string &why, const import_limits &limits = {});

// The decoder under load_image: decode_image of a file's bytes (with max_image_pixels), false
// with why when it fails. Natively in a child process within limits, as the mesh reader
// (scene_picture_reader.cpp), so that a decoder that spins, crashes or runs out of memory ends
// only that process; in the browser in the page's worker, which has a time limit of its own
// (web/scene_maker/).
bool read_image(const std::string &bytes, const import_limits &limits, rgb8_image &out, std::string &why);

// The middle of the image cut to the 4:3 shape of the screen and resampled to 320 x 200: the
// screen's pixels are shown 1.2 times as tall as wide, so the picture keeps its proportions.
rgb_image fit_to_screen(const rgb_image &image);

// Maps every pixel of a 320 x 200 image to the nearest colour among the entries the display
// shows, spreading the difference as the method says.
picture map_to_palette(const rgb_image &screen, const palette &p, entry_range entries, dither_method method);

// The ordered-dither threshold of a pixel, in [0, 1): an 8 x 8 Bayer matrix.
double bayer_threshold(int x, int y);
