// What the screen is made of: the display backends TESK_VIDEO chooses from, and the consumers
// that see every frame shown. A new backend or consumer is a row here.
#include "backends.h"

#include <cstdlib>

#ifdef __EMSCRIPTEN__
#include "web/backend_web.h"
#else
#include "backend_headless.h"
#include "capture.h"
#include "terminal/backend_terminal.h"
#include "window/backend_window.h"
#endif

namespace {

// The default first.
const backend_choice backends[] = {
#ifdef __EMSCRIPTEN__
    {"web", open_web_backend},
#else
    {"window", open_window_backend},
    {"headless", open_headless_backend},
    {"terminal", open_terminal_backend},
#endif
};

#ifndef __EMSCRIPTEN__
// TESK_CAPTURE names the folder the frames are written to.
bool start_capture() {
    const char *folder = std::getenv("TESK_CAPTURE");
    capture_start(folder ? folder : "");
    return folder && *folder;
}
#endif

const frame_consumer consumers[] = {
#ifdef __EMSCRIPTEN__
    {page_frames_start, page_frame, nullptr},
#else
    {start_capture, capture_frame, capture_stop},
#endif
};

}  // namespace

std::span<const backend_choice> display_backends() { return backends; }

std::span<const frame_consumer> frame_consumers() { return consumers; }
