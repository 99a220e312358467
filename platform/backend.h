// What the graphics library asks of a display backend. Four implement it: the window
// (window/), the terminal (terminal/), headless (backend_headless.cpp) and, in the browser
// build, the page's canvas (web/); backends.h lists them by name. Internal to platform/.
#pragma once

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr int frame_bytes = frame_width * frame_height;

// The size of the frames a window shows: the programs' own, or a tool's picture made of them
// (tesk-compare's grid of four).
struct frame_size {
    int w = frame_width, h = frame_height;
};

class display_backend {
public:
    virtual ~display_backend() = default;

    // Sleeps until the next vertical retrace begins and shows frame (frame_bytes palette indices,
    // frame_width a row) through palette6 (the DAC, dac_bytes) at it. Both stay the caller's.
    // Headless, the retrace is at once.
    virtual void retrace(const unsigned char *frame, const unsigned char *palette6) = 0;

    // Shows frame through palette6 without waiting: closegraph's last look.
    virtual void show(const unsigned char *frame, const unsigned char *palette6) = 0;

    // Takes one character code typed into the display, if one waits; never blocks. Once the
    // window is closed (or the page has stopped the run) it is always 'a'.
    virtual bool poll_key(int &code) = 0;

    // Sleeps until a character code is typed into the display, and takes it.
    virtual int wait_key() = 0;

    // True once the user has closed the window, or the page has stopped the run.
    virtual bool closed() = 0;
};
