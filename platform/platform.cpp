// The graphics library subset, video memory, the retrace status and the keyboard, over one
// display backend chosen by TESK_VIDEO. Keys may come from TESK_KEYS; frames may be captured
// to TESK_CAPTURE.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "backend.h"
#include "graphics.h"
#include "keyboard.h"
#include "indexed_png.h"
#include "terminal.h"
#include "vga.h"

namespace {

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr int svga256_driver = 10;  // the number our one built-in driver is registered under

// The VGA frame at segment 0xA000, as the programs write it.
unsigned char video_memory[frame_width * frame_height];

// The DAC: 256 entries of 6-bit red, green, blue, as setrgbpalette left them.
unsigned char dac[768];

// The open display, or null in text mode.
std::unique_ptr<display_backend> display;

int last_result = grNoInitGraph;
bool driver_registered = false;

// True between the read of the status register that began a retrace and the read that ends it.
bool in_retrace = false;

// Retraces since initgraph: the first shows video memory before any frame was copied there,
// so the capture counts frames from the second on.
long retraces = 0;

// TESK_CAPTURE: where shown frames go, and how many were written.
std::string capture_dir;
bool capture_failed = false;
long frames_captured = 0;

// TESK_KEYS: keys typed in advance, and how many were taken.
const char *scripted_keys = nullptr;
size_t scripted_taken = 0;

bool make_directories(const std::string &path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) partial += path[i];
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void capture_frame() {
    if (capture_dir.empty() || capture_failed) return;
    char name[32];
    std::snprintf(name, sizeof name, "/%06ld.png", ++frames_captured);
    std::string why;
    if (!write_indexed_png(capture_dir + name, video_memory, frame_width, frame_height, dac, &why)) {
        std::fprintf(stderr, "TESK_CAPTURE: %s; no further frames are captured\n", why.c_str());
        capture_failed = true;
    }
}

// Shows video memory as a retrace begins (or at closegraph) and captures it when it is a frame.
void show_frame(bool closing) {
    if (closing ? retraces > 0 : ++retraces > 1) capture_frame();
    display->show(video_memory, dac);
}

}  // namespace

int installuserdriver(const char *name, int (*)(void)) {
    if (name && std::strcmp(name, "svga256") == 0) {
        driver_registered = true;
        return svga256_driver;
    }
    return grInvalidDriver;
}

void initgraph(int *graphdriver, int *graphmode, const char *) {
    if (display) {
        last_result = grOk;
        return;
    }
    if (!driver_registered || !graphdriver || *graphdriver != svga256_driver) {
        last_result = grInvalidDriver;
        return;
    }
    if (!graphmode || *graphmode != 0) {
        last_result = grInvalidMode;
        return;
    }
    const char *video = std::getenv("TESK_VIDEO");
    std::string which = video && *video ? video : "window";
    if (which == "headless") {
        display = open_headless_backend();
    } else if (which == "window") {
        std::string why;
        display = open_window_backend(why);
        if (!display) {
            std::fprintf(stderr, "window: %s\n", why.c_str());
            last_result = grNotDetected;
            return;
        }
    } else {
        std::fprintf(stderr, "TESK_VIDEO: unknown backend \"%s\" (use window or headless)\n", which.c_str());
        last_result = grInvalidDriver;
        return;
    }
    const char *capture = std::getenv("TESK_CAPTURE");
    capture_dir = capture ? capture : "";
    capture_failed = false;
    if (!capture_dir.empty() && !make_directories(capture_dir)) {
        std::fprintf(stderr, "TESK_CAPTURE: cannot create the folder %s: %s\n", capture_dir.c_str(),
                     std::strerror(errno));
        capture_failed = true;
    }
    std::memset(video_memory, 0, sizeof video_memory);
    std::memset(dac, 0, sizeof dac);
    in_retrace = false;
    retraces = 0;
    frames_captured = 0;
    last_result = grOk;
}

int graphresult(void) { return last_result; }

const char *grapherrormsg(int errorcode) {
    switch (errorcode) {
    case grOk: return "No error";
    case grNoInitGraph: return "graphics not initialized";
    case grNotDetected: return "graphics hardware not detected (no display could be opened; TESK_VIDEO=headless runs without a window)";
    case grFileNotFound: return "device driver file not found";
    case grInvalidDriver: return "invalid device driver";
    case grNoLoadMem: return "not enough memory to load driver";
    case grInvalidMode: return "invalid graphics mode for selected driver";
    default: return "unknown graphics error";
    }
}

int getmaxx(void) { return frame_width - 1; }
int getmaxy(void) { return frame_height - 1; }

void setrgbpalette(int colornum, int red, int green, int blue) {
    if (colornum < 0 || colornum > 255) return;
    dac[3 * colornum] = static_cast<unsigned char>(red & 63);
    dac[3 * colornum + 1] = static_cast<unsigned char>(green & 63);
    dac[3 * colornum + 2] = static_cast<unsigned char>(blue & 63);
}

void closegraph(void) {
    if (!display) return;
    show_frame(true);
    display.reset();
}

unsigned char *MK_FP(unsigned short segment, unsigned short offset) {
    if (segment != 0xA000 || offset >= sizeof video_memory) return nullptr;
    return video_memory + offset;
}

unsigned char inportb(unsigned short port) {
    if (port != vga_status_port) return 0xFF;
    if (in_retrace) {
        in_retrace = false;
        return 0;
    }
    if (display) {
        display->wait_for_retrace();
        show_frame(false);
    }
    in_retrace = true;
    return vga_retrace_bit;
}

namespace {

// A key that kbhit took from its source, kept for the getch that follows.
int pending_key = -1;

bool keys_scripted() {
    if (!scripted_keys) scripted_keys = std::getenv("TESK_KEYS");
    return scripted_keys != nullptr;
}

// The next key without waiting, from TESK_KEYS, the display or (in text mode) the terminal.
bool take_key(int &code) {
    if (keys_scripted()) {
        if (scripted_keys[scripted_taken] != '\0') {
            code = static_cast<unsigned char>(scripted_keys[scripted_taken++]);
            return true;
        }
        if (!display) return false;
        code = 'a';  // the typed keys are used up: end the run as a closed window would
        return true;
    }
    if (display) return display->poll_key(code);
    return terminal_poll_key(code);
}

}  // namespace

int kbhit(void) {
    if (pending_key >= 0) return 1;
    int code;
    if (!take_key(code)) return 0;
    pending_key = code;
    return 1;
}

int getch(void) {
    int code;
    if (pending_key >= 0) {
        code = pending_key;
        pending_key = -1;
        return code;
    }
    if (take_key(code)) return code;
    if (keys_scripted()) return 0;  // nothing left to type: never wait
    if (display) return display->wait_key();
    return terminal_wait_key();
}
