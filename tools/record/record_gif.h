// Animated GIFs of the programs' frames: each frame's indices and palette go in unchanged (GIF is
// paletted), frames equal to the one before lengthen it, and only the part of a frame that
// changed is stored again.
#pragma once

#include <string>

#include "record_frames.h"

// Centiseconds from the start of an animation of `rate` frames a second to the start of frame
// j (0 first): GIF delays are whole centiseconds, so they are rounded where the frames begin and
// never add up to a drift.
long centiseconds_at(long j, int rate);

class gif_animation {
public:
    gif_animation() = default;
    ~gif_animation();
    gif_animation(const gif_animation &) = delete;
    gif_animation &operator=(const gif_animation &) = delete;

    // Starts the GIF on fd, which it then owns, for frames shown rate a second; name is what
    // messages call the file. The first frame's palette is the global one; a frame with another
    // palette carries its own.
    void start(int fd, const std::string &name, int rate);
    // The next frame. One the same as the frame before only makes that frame last longer.
    bool add(const frame &f, std::string &why);
    // Writes the last frame and the end of the file, and closes it.
    bool finish(std::string &why);

    long frames_added() const { return added_; }
    long images_written() const { return written_; }

private:
    bool write_pending(long end, std::string &why);

    void *gif_ = nullptr;  // GifFileType, kept out of the header
    int fd_ = -1;
    std::string name_;
    int rate_ = 35;
    frame global_;   // whose palette is the global colour map
    frame pending_;  // the frame to be written once its length is known
    long pending_start_ = 0;
    frame shown_;  // what a viewer shows once the images so far are drawn
    bool have_shown_ = false;
    long added_ = 0, written_ = 0;
};
