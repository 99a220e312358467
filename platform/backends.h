// What the screen is made of: the display backends TESK_VIDEO chooses from, and the consumers
// that see every frame shown; both are tables in backends.cpp. Internal to platform/.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "backend.h"

// A backend as TESK_VIDEO names it, and how to open one: null, with why set, when it cannot be.
struct backend_choice {
    const char *name;
    std::unique_ptr<display_backend> (*open)(std::string &why);
};

// Every backend of this build, the default first: window, headless and terminal; in the browser,
// web alone. A new backend is its folder and a row of this table.
std::span<const backend_choice> display_backends();

// Something besides the display that sees every frame shown: the capture (in the browser, the
// page) today, a recorder tomorrow. Frame k is video memory as it stands after the k-th to_screen, and the last one is
// the frame closegraph shows.
struct frame_consumer {
    // As a display opens: reads the consumer's own setting (TESK_CAPTURE for the capture) and
    // says whether it takes this display's frames.
    bool (*start)();
    // Each frame shown, in order: frame_bytes palette indices and palette6, the DAC as it stands
    // (dac_bytes). Both stay the screen's.
    void (*frame)(const unsigned char *frame, const unsigned char *palette6);
    // At closegraph, after the last frame; null when there is nothing to finish.
    void (*stop)();
};

// Every frame consumer. A new one is a row of this table.
std::span<const frame_consumer> frame_consumers();
