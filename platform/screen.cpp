// Video memory, the DAC, the open display backend and its frame consumers; the one place frames
// are shown from.
#include "screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends.h"
#include "graphics.h"
#include "keys_out.h"
#include "setting_text.h"
#include "terminal_input.h"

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

// The consumers that started with the open display.
std::vector<const frame_consumer *> attached;

const backend_choice *backend_named(const std::string &name) {
    for (const backend_choice &b : display_backends())
        if (name == b.name) return &b;
    return nullptr;
}

// The backends' names for a message: "window or headless", "a, b or c".
std::string backend_names() {
    std::span<const backend_choice> all = display_backends();
    std::string names;
    for (size_t i = 0; i < all.size(); i++)
        names += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + std::string(all[i].name);
    return names;
}

void frame_shown() {
    for (const frame_consumer *c : attached) c->frame(video_memory, dac);
}

}  // namespace

int screen_open() {
    const char *video = std::getenv("TESK_VIDEO");
    std::string which = video && *video ? video : display_backends().front().name;
    const backend_choice *backend = backend_named(which);
    if (!backend) {
        std::fprintf(stderr, "TESK_VIDEO: no display backend %s (%s)\n", quoted_setting(which.c_str()).c_str(),
                     backend_names().c_str());
        return grInvalidDriver;
    }
    std::string why;
    display = backend->open(why);
    if (!display) {
        std::fprintf(stderr, "%s: %s\n", backend->name, why.c_str());
        return grNotDetected;
    }
    attached.clear();
    for (const frame_consumer &c : frame_consumers())
        if (c.start()) attached.push_back(&c);
    keys_out_start();
    std::memset(video_memory, 0, sizeof video_memory);
    std::memset(dac, 0, sizeof dac);
    retraces = 0;
    in_retrace = false;
    return grOk;
}

void screen_close() {
    if (!display) return;
    display->show(video_memory, dac);
    if (retraces > 0) frame_shown();
    for (const frame_consumer *c : attached)
        if (c->stop) c->stop();
    attached.clear();
    keys_out_stop();
    display.reset();
    terminal_give_keys_back();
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
        if (++retraces > 1) frame_shown();
    }
    return true;
}
