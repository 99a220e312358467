// The image decoder and resampler under the background pictures: headers and RLE BMPs read
// here, the rest by stb, built here.
#pragma once

#include <string>
#include <vector>

// An image in 8-bit sRGB values, three per pixel, rows top to bottom.
struct rgb8_image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// The image a PNG, JPEG, BMP (top-down, RLE-compressed as well) or GIF (its first frame) holds,
// of at most max_pixels; false with why for any other format, a size that is no size or too
// large (judged from the header, before anything is decoded, whatever the size), a file cut
// short (one that ends before its image data does), or a file the decoder cannot read.
bool decode_image(const std::string &bytes, long long max_pixels, rgb8_image &out, std::string &why);

// in (in_w x in_h pixels of three floats, rows in_row_bytes apart) resampled to out_w x out_h
// pixels, rows packed, into out.
void resample_rgb(const float *in, int in_w, int in_h, int in_row_bytes, float *out, int out_w, int out_h);
