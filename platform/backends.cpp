// What the screen is made of: the display backends TESK_VIDEO chooses from, and the consumers
// that see every frame shown. A new backend or consumer is a row here.
#include <cstdlib>

#include "backend.h"
#include "capture.h"
#include "screen.h"

namespace {

// The default first.
const backend_choice backends[] = {
    {"window", open_window_backend},
    {"headless", open_headless_backend},
    {"terminal", open_terminal_backend},
};

// TESK_CAPTURE names the folder the frames are written to.
bool start_capture() {
    const char *folder = std::getenv("TESK_CAPTURE");
    capture_start(folder ? folder : "");
    return folder && *folder;
}

const frame_consumer consumers[] = {
    {start_capture, capture_frame, nullptr},
};

}  // namespace

std::span<const backend_choice> display_backends() { return backends; }

std::span<const frame_consumer> frame_consumers() { return consumers; }
