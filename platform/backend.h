// What the graphics library asks of a display backend; the window and the headless backend
// implement it. Internal to platform/.
#pragma once

#include <memory>
#include <string>

class display_backend {
public:
    virtual ~display_backend() = default;

    // Shows frame (64000 palette indices, 320 a row) through palette6 (256 entries of 6-bit
    // red, green, blue). Called as each retrace begins and once more at closegraph.
    virtual void show(const unsigned char *frame, const unsigned char *palette6) = 0;

    // Returns when the next retrace is due, sleeping meanwhile; headless returns at once.
    virtual void wait_for_retrace() = 0;

    // Takes one character code typed into the display, if one waits; never blocks. A closed
    // window delivers 'a'.
    virtual bool poll_key(int &code) = 0;

    // Waits (sleeping) for one character code typed into the display.
    virtual int wait_key() = 0;
};

// A backend without a window: frames go nowhere (the capture still sees them), retraces are
// immediate, and keys come from a terminal on standard input if there is one.
std::unique_ptr<display_backend> open_headless_backend();

// The SDL window. Returns null, with why set, when no display can be opened.
std::unique_ptr<display_backend> open_window_backend(std::string &why);
