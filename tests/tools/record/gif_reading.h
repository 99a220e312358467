// Animated GIFs read back as a viewer shows them: every image drawn over the picture so far,
// each shown picture a frame of indices and palette, with its delay.
#pragma once

#include <string>
#include <vector>

#include "record_frames.h"

struct shown_image {
    frame picture;                   // the whole picture after this image is drawn
    int delay = 0;                   // centiseconds
    bool own_palette = false;        // the image carried a local colour map
    int x = 0, y = 0, w = 0, h = 0;  // the part the image itself covers
};

struct decoded_gif {
    std::vector<shown_image> images;
    bool loops = false;  // the NETSCAPE2.0 extension asks for a loop for ever
};

// Reads path; false, with why, when it cannot be read, or when an image that covers only part of
// the picture brings another palette than the picture's (the colours around it would then be
// indices of neither).
bool decode_gif(const std::string &path, decoded_gif &out, std::string &why);
