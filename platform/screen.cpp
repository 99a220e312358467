// Video memory, the DAC and the open display backend; the one place frames are shown from.
#include "screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture.h"
#include "graphics.h"

unsigned char video_memory[65536];
unsigned char dac[dac_bytes];

namespace {

// The open display, or null in text mode.
std::unique_ptr<display_backend> display;

// Retraces since the display opened. The first shows video memory before any frame was copied
// there, so frame k is the one shown at retrace k + 1, and the last frame is the one closegraph
// shows.
long retraces = 0;

// True between the status read that began a retrace and the read that ends it.
bool in_retrace = false;

}  // namespace

int screen_open() {
    const char *video = std::getenv("TESK_VIDEO");
    std::string which = video && *video ? video : "window";
    if (which == "headless") {
        display = open_headless_backend();
    } else if (which == "window") {
        std::string why;
        display = open_window_backend(why);
        if (!display) {
            std::fprintf(stderr, "window: %s\n", why.c_str());
            return grNotDetected;
        }
    } else if (which == "terminal") {
        std::string why;
        if (!(display = open_terminal_backend(why))) {
            std::fprintf(stderr, "terminal: %s\n", why.c_str());
            return grNotDetected;
        }
    } else {
        std::fprintf(stderr, "TESK_VIDEO: no display backend \"%s\" (window, headless or terminal)\n", which.c_str());
        return grInvalidDriver;
    }
    const char *capture = std::getenv("TESK_CAPTURE");
    capture_start(capture ? capture : "");
    std::memset(video_memory, 0, sizeof video_memory);
    std::memset(dac, 0, sizeof dac);
    retraces = 0;
    in_retrace = false;
    return grOk;
}

void screen_close() {
    if (!display) return;
    display->show(video_memory, dac);
    if (retraces > 0) capture_frame(video_memory, dac);
    display.reset();
}

display_backend *screen_display() { return display.get(); }

bool screen_read_retrace() {
    if (in_retrace) {
        in_retrace = false;
        return false;
    }
    in_retrace = true;
    if (display) {
        display->retrace(video_memory, dac);
        if (++retraces > 1) capture_frame(video_memory, dac);
    }
    return true;
}
