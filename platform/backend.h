// What the graphics library asks of a display backend, and the backends by name; the window and
// the headless backend implement it. Internal to platform/.
#pragma once

#include <memory>
#include <span>
#include <string>

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr int frame_bytes = frame_width * frame_height;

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
    // window is closed it is always 'a'.
    virtual bool poll_key(int &code) = 0;

    // Sleeps until a character code is typed into the display, and takes it.
    virtual int wait_key() = 0;

    // True once the user has closed the window.
    virtual bool closed() = 0;
};

// No window: frames go nowhere (the capture still sees them), retraces are at once, and keys come
// from the terminal on standard input. With no terminal nobody could end the run, so every key
// poll gives 'a'. It always opens.
std::unique_ptr<display_backend> open_headless_backend(std::string &why);

// The window. Returns null, with why set, when no display can be opened.
std::unique_ptr<display_backend> open_window_backend(std::string &why);

// The terminal: the frame drawn in coloured half blocks on the terminal of standard output (or
// else the process's own terminal), keys from the terminal on standard input. Returns null, with
// why set, when there is no terminal to draw on.
std::unique_ptr<display_backend> open_terminal_backend(std::string &why);

// The page's canvas, in the browser build only (platform/backend_web.cpp). It always opens.
std::unique_ptr<display_backend> open_web_backend(std::string &why);

// A backend as TESK_VIDEO names it, and how to open one: null, with why set, when it cannot be.
struct backend_choice {
    const char *name;
    std::unique_ptr<display_backend> (*open)(std::string &why);
};

// Every backend, the default first. A new backend is its file and a row of this table
// (platform/backends.cpp).
std::span<const backend_choice> display_backends();
