// Videos of the programs' frames: H.264 in MP4, VP9 in WebM and lossless FFV1 in Matroska through
// FFmpeg's libraries, and a YUV4MPEG2 stream of our own for a pipe. docs/video.md says what each
// gives a user.
#pragma once

#include <cstddef>
#include <string>

#include "record_frames.h"

enum class video_format { mp4, webm, mkv, y4m };

// The video format a path's extension names (.mp4, .webm, .mkv, any case), or y4m for "-"; false
// when none.
bool video_format_of(const std::string &path, video_format &format);

// The palette's 6-bit component widened to 8 bits, as the tools' PNGs and GIFs widen it.
inline unsigned char widened_component(unsigned char c) {
    c &= 63;  // the DAC keeps six bits
    return static_cast<unsigned char>(c << 2 | c >> 4);
}

// An 8-bit R'G'B' colour in BT.601 limited-range Y'CbCr, before rounding: Y' 16 to 235, Cb and Cr
// 16 to 240 (128 for grey).
struct ycbcr {
    double y, cb, cr;
};
ycbcr bt601_limited(unsigned char r, unsigned char g, unsigned char b);

// The frame as 4:2:0 planes of limited-range BT.601 Y'CbCr: Y' of each pixel, Cb and Cr of each 2 x 2
// block from the average of its four pixels (so centred between them, as YUV4MPEG2's C420jpeg and
// the streams' chroma location say). Width and height must be even; planes are Y', Cb, Cr, with
// strides the bytes from one row's start to the next's.
void frame_to_yuv420(const frame &f, unsigned char *const planes[3], const int strides[3]);

// The YUV4MPEG2 stream header for frames of this size and rate, with its newline.
std::string y4m_header(int width, int height, int rate);

class video_writer {
public:
    video_writer() = default;
    ~video_writer();  // frees everything; closes what it owns (never fd)
    video_writer(const video_writer &) = delete;
    video_writer &operator=(const video_writer &) = delete;

    // Starts a video of `rate` frames a second (1 to 1000): time base 1/rate, the j-th frame added
    // (from 0) at pts j, every frame kept. mp4, webm and mkv are written to `path`, a regular file
    // that is opened by name and truncated (fd is not used); y4m is written to fd (a pipe, say,
    // need not be seekable), which is never closed. `name` is what messages call the output. The
    // encoder is looked up here, so that one missing is said before any frame is made. False with
    // why naming the output.
    bool start(video_format format, const std::string &path, int fd, const std::string &name, int rate,
               std::string &why);
    // The next frame: the same size for every frame, 2 to 16384 pixels a side, width and height
    // even for mp4, webm and y4m (4:2:0 chroma is one sample a 2 x 2 block); any size in mkv.
    bool add(const frame &f, std::string &why);
    // Flushes the encoder, writes the trailer and closes the file. A video of no frames is refused.
    bool finish(std::string &why);
    // The frames added so far; once finish succeeded, all of them are in the output.
    long frames_written() const { return added_; }

private:
    struct encoder;  // the FFmpeg side, kept out of the header
    bool fail(const std::string &what, std::string &why);
    bool write_all(const unsigned char *data, size_t size, std::string &why);

    encoder *encoder_ = nullptr;  // owned; a plain pointer keeps the defaulted constructor here
    video_format format_ = video_format::y4m;
    int fd_ = -1;
    std::string name_;
    int rate_ = 0;
    int width_ = 0, height_ = 0;
    long added_ = 0;
    bool started_ = false, failed_ = false, finished_ = false;
    std::string y4m_buffer_;  // a y4m frame: "FRAME\n" and its planes
};
