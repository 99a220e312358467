// What the screen is made of: the display backends TESK_VIDEO chooses from, and the consumers
// that see every frame shown. A new backend or consumer is a row here.
#include "backends.h"

#include <cstdlib>

#ifdef __EMSCRIPTEN__
#include "web/backend_web.h"
#else
#include "backend_headless.h"
#include "capture.h"
#include "capture_stream.h"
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
// TESK_CAPTURE names the folder the frames are written to, or with fd:N the descriptor.
bool start_capture() {
    const char *setting = std::getenv("TESK_CAPTURE");
    const bool folder = setting && *setting && !stream_descriptor(setting);
    capture_start(folder ? setting : "");
    return folder;
}

bool start_stream() {
    std::optional<int> fd = stream_descriptor(std::getenv("TESK_CAPTURE"));
    if (fd) stream_start(*fd);
    return fd.has_value();
}
#endif

const frame_consumer consumers[] = {
#ifdef __EMSCRIPTEN__
    {page_frames_start, page_frame, nullptr},
#else
    {start_capture, capture_frame, capture_stop},
    {start_stream, stream_frame, nullptr},
#endif
};

}  // namespace

std::span<const backend_choice> display_backends() { return backends; }

std::span<const frame_consumer> frame_consumers() { return consumers; }
