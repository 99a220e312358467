// The browser's display: frames drawn into the page's canvas by the page's script, retraces at
// the page's animation frames, keys from the page's keyboard events. Built only with Emscripten.
#include "backend_web.h"

#include <emscripten.h>

#include "dac.h"
#include "two_copies_time.h"

namespace {

// Each call goes to the object the page's script passed in as `tesk` when it started the program.
// The wait for an animation frame hands the browser back its thread: -sASYNCIFY lets the
// programs' loop stay a loop.
EM_ASYNC_JS(void, page_retrace, (), { await Module.tesk.retrace(); });

EM_JS(void, page_show, (const unsigned char *frame, int frame_size, const unsigned char *palette6, int palette_size), {
    Module.tesk.show(HEAPU8.subarray(frame, frame + frame_size), HEAPU8.subarray(palette6, palette6 + palette_size));
});

// A character code typed into the page, or -1 when none waits.
EM_JS(int, page_poll_key, (), { return Module.tesk.pollKey(); });

// True once the page has stopped the run (another program or scene chosen, the stop button).
EM_JS(int, page_closed, (), { return Module.tesk.closed() ? 1 : 0; });

EM_JS(int, page_wants_frames, (), { return Module.tesk.frame ? 1 : 0; });

EM_JS(void, page_take_frame,
      (const unsigned char *frame, int frame_size, const unsigned char *palette6, int palette_size),
      { Module.tesk.frame(HEAPU8.slice(frame, frame + frame_size), HEAPU8.slice(palette6, palette6 + palette_size)); });

// The program's own work for the frame just drawn, from the end of one retrace to the start of
// the next, and the two copies of 64000 bytes that are the floor of any frame, timed here, in
// milliseconds: the page shows the frame's cost against the floor, as the benchmark does.
EM_JS(void, page_cost, (double frame_ms, double floor_ms), {
    if (Module.tesk.cost) Module.tesk.cost(frame_ms, floor_ms);
});

// Milliseconds spent handing frames to the page (recording) since the last retrace: the page's
// work, not the program's.
double handing_ms = 0;

class web_backend : public display_backend {
public:
    void retrace(const unsigned char *frame, const unsigned char *palette6) override {
        const double now = emscripten_get_now();
        if (resumed_at_ >= 0) page_cost(now - resumed_at_ - handing_ms, floor_ms_);
        handing_ms = 0;
        page_retrace();
        page_show(frame, frame_bytes, palette6, dac_bytes);
        resumed_at_ = emscripten_get_now();
    }
    void show(const unsigned char *frame, const unsigned char *palette6) override {
        page_show(frame, frame_bytes, palette6, dac_bytes);
    }
    bool poll_key(int &code) override {
        if (page_closed()) {
            code = 'a';
            return true;
        }
        int key = page_poll_key();
        if (key < 0) return false;
        code = key;
        return true;
    }
    int wait_key() override {
        for (;;) {
            int code;
            if (poll_key(code)) return code;
            page_retrace();
        }
    }
    bool closed() override { return page_closed() != 0; }

private:
    // A few milliseconds at the start: rounds long enough for a browser's coarse clock.
    const double floor_ms_ = two_copies_median_microseconds(5, 400) / 1000;
    double resumed_at_ = -1;  // when the program got its thread back from the last retrace
};

}  // namespace

std::unique_ptr<display_backend> open_web_backend(std::string &) { return std::make_unique<web_backend>(); }

bool page_frames_start() { return page_wants_frames() != 0; }

void page_frame(const unsigned char *frame, const unsigned char *palette6) {
    const double start = emscripten_get_now();
    page_take_frame(frame, frame_bytes, palette6, dac_bytes);
    handing_ms += emscripten_get_now() - start;
}
