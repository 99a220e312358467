// The SDL window: its life, the frame letterboxed at 4:3 or with square pixels, sharp or smooth,
// through one of the two present paths (present_path.h); the window's own keys (fullscreen,
// aspect, screenshot); retraces paced by the display's vsync where it really waits, otherwise by
// a sleeping 70 Hz timer; keys from the window's text input; the close button typing "a".
#include "backend_window.h"

#include <SDL.h>

#include <errno.h>  // program_invocation_short_name, the window's title

#include <cinttypes>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "address_sanitizer.h"
#include "choose_present_path.h"
#include "dac.h"
#include "frame_window.h"
#include "key_hint.h"
#include "pacing.h"
#include "scale.h"
#include "screenshot.h"
#include "window_settings.h"
#include "window_title.h"
#include "xlib_calls.h"

#if defined(TESK_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// SDL's video stack (D-Bus, the GL drivers it loads and unloads again) keeps allocations for the
// life of the process, which the leak check of a sanitized build would blame on us. What is
// allocated inside the window's calls into SDL is left out of that check.
#if defined(TESK_ADDRESS_SANITIZER)
using sdl_allocations = __lsan::ScopedDisabler;
#else
struct sdl_allocations {
    sdl_allocations() {}
};
#endif

constexpr int largest_start_scale = 3;       // a 960 x 720 window at most when the desktop has room
constexpr size_t key_buffer_size = 15;       // keys waiting at most, as in the old keyboard buffer
constexpr double assumed_refresh_hz = 60.0;  // when the display does not say

// The frame as shown: its rows 1.2 times as tall (the programs' 320 x 200 at 4:3), or square
// pixels.
shape shown_shape(bool aspect, frame_size size) {
    return aspect ? shape{size.w * 5, size.h * 6} : shape{size.w, size.h};
}

// True when SDL_VIDEODRIVER names driver among its comma-separated choices.
bool driver_asked_for(const char *driver) {
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked) return false;
    size_t length = std::strlen(driver);
    for (const char *p = asked; *p;) {
        const char *end = std::strchr(p, ',');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n == length && SDL_strncasecmp(p, driver, n) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// The window's first size: TESK_SCALE times the frame as shown, or else the largest whole multiple
// (up to largest_start_scale) that fits the desktop's usable area, or the largest rectangle of
// the shape that fits when not even one does. A TESK_SCALE too large for the desktop is taken as
// large as fits, and said so.
void start_size(const window_settings &settings, frame_size size, int &w, int &h) {
    const int shown_height = settings.aspect ? size.h * 6 / 5 : size.h;
    int scale = settings.scale > 0 ? settings.scale : largest_start_scale;
    w = size.w * scale;
    h = shown_height * scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    if (w <= usable.w && h <= usable.h) return;
    const int asked_w = w, asked_h = h;
    for (; scale >= 1; scale--) {
        w = size.w * scale;
        h = shown_height * scale;
        if (w <= usable.w && h <= usable.h) break;
    }
    if (scale < 1) {
        shape s = shown_shape(settings.aspect, size);
        rectangle fit = letterbox(usable.w, usable.h, s.w, s.h);
        w = fit.w;
        h = fit.h;
    }
    if (settings.scale > 0)
        std::fprintf(stderr,
                     "TESK_SCALE: %d (%d x %d) does not fit the desktop's %d x %d; the window opens at %d x %d\n",
                     settings.scale, asked_w, asked_h, usable.w, usable.h, w, h);
}

// Keys that are not text but that the old console still gave the program as a character code.
// With Alt held they are the display's own and give nothing.
int control_code(const SDL_Keysym &key) {
    if (key.mod & KMOD_ALT) return -1;
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    default: return -1;
    }
}

// The window's own keys, which never reach the program.
enum class window_key { none, fullscreen, aspect, screenshot };

window_key window_key_of(const SDL_Keysym &key) {
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return key.mod & KMOD_ALT ? window_key::fullscreen : window_key::none;
    case SDLK_F11: return window_key::fullscreen;
    case SDLK_F10: return window_key::aspect;
    case SDLK_F12: return window_key::screenshot;
    default: return window_key::none;
    }
}

class window_backend : public display_backend {
public:
    window_backend(frame_size size, std::string program, std::string scene)
        : size_(size),
          frame_(static_cast<size_t>(size.w) * size.h),
          program_(std::move(program)),
          scene_(std::move(scene)) {}
    bool open(std::string &why);
    ~window_backend() override;

    void retrace(const unsigned char *frame, const unsigned char *palette6) override;
    void show(const unsigned char *frame, const unsigned char *palette6) override;
    bool poll_key(int &code) override;
    int wait_key() override;
    bool closed() override { return closed_; }

private:
    bool fit_to_output();
    void set_fullscreen(bool on);
    void present(const unsigned char *frame, const unsigned char *palette6);
    void act(window_key key);
    void pump_events();

    frame_size size_;
    window_settings settings_;
    bool initialised_ = false;
    SDL_Window *window_ = nullptr;
    std::unique_ptr<present_path> path_;

    // Whether the whole output must be drawn again (new size, exposed, another palette or shape).
    bool redraw_all_ = true;

    // The last frame and palette shown: what a screenshot saves, what is drawn again when the
    // window is exposed or resized, and what a new frame is compared with.
    std::vector<unsigned char> frame_;
    unsigned char palette6_[dac_bytes] = {};

    frame_pacer pacer_;
    std::string program_, scene_;  // the title's
    title_clock title_clock_;
    bool fullscreen_ = false;
    // Fullscreen made by hand, where no window manager makes it, and the window it replaced.
    bool fullscreen_by_hand_ = false;
    SDL_Rect windowed_{};
    std::deque<int> keys_;
    bool closed_ = false;
    bool events_fresh_ = false;  // from a retrace's look at the events to the next key poll
    bool key_taken_ = false;     // the program has taken a key: the title no longer shows the hint
};

// The whole path of a file written in the current folder: a program given its scene folder works
// there, not where the user started it, so the name alone would not say where to look.
std::string where_written(const std::string &name) {
    std::error_code failed;
    std::filesystem::path whole = std::filesystem::absolute(name, failed);
    return failed ? name : whole.string();
}

// SDL writes the title's _NET_WM_NAME, which window managers show, and a readable WM_NAME only
// when the C library's character type is a UTF-8 one; a process starts in the "C" locale. The
// fixed C.UTF-8, not the user's locale: it classifies the bytes below 128 as "C" does and none
// above, so the readers' number parsing stays as it was.
void use_utf8_character_type() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

bool window_backend::open(std::string &why) {
    sdl_allocations ignored;
    settings_ = read_window_settings();
    use_utf8_character_type();
    // Defaults of ours; the user's environment variables of the same names still win. A signal is
    // not the close button: Ctrl+C and kill end the process as they always do. The window's
    // surface goes straight to the window; by default SDL would hand it to OpenGL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    initialised_ = true;
    // Without a display SDL falls back to drivers that show nothing; a run nobody can see or end
    // is no window, unless the user asked for exactly that driver.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !driver_asked_for(driver)) {
        why = std::string("no display (SDL chose its \"") + driver + "\" video driver, which shows nothing)";
        return false;
    }

    x11_end_on_lost_connection();

    int w, h;
    start_size(settings_, size_, w, h);
    // Hidden until the way to the screen is chosen: making an OpenGL renderer remakes the window.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    say_key_hint();
    window_ = SDL_CreateWindow(window_title(program_, scene_, -1, true).c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) {
        why = SDL_GetError();
        return false;
    }
    path_ = choose_present_path(window_, settings_.vsync, size_, why);
    if (!path_) return false;
    set_fullscreen(settings_.fullscreen);
    SDL_ShowWindow(window_);
    if (!fit_to_output()) {
        why = SDL_GetError();
        return false;
    }

    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window_);
    double refresh = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                         ? mode.refresh_rate
                         : assumed_refresh_hz;
    bool vsync = path_->paced_by_vsync();
    pacer_ = start_pacing(vsync, refresh, pacing_clock::now());
    if (settings_.present_log) {
        std::fprintf(stderr, "window: drawn %s, ", path_->drawn());
        if (vsync)
            std::fprintf(stderr, "paced by the display's vsync at %g Hz\n", refresh);
        else
            std::fprintf(stderr, "paced by the %g Hz timer\n", timer_hz);
    }

    SDL_StartTextInput();
    present(frame_.data(), palette6_);
    return true;
}

window_backend::~window_backend() {
    sdl_allocations ignored;
    path_.reset();  // the renderer and its textures go before their window
    if (window_) SDL_DestroyWindow(window_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Sizes the present path to the output as it is now, which is then drawn anew. False when the
// output cannot be drawn on.
bool window_backend::fit_to_output() {
    redraw_all_ = true;
    return path_->fit(shown_shape(settings_.aspect, size_), settings_.pixels);
}

// Desktop fullscreen through the window manager. With none (a bare X server: a kiosk, VNC)
// nobody would make it, and SDL would go on believing in a size the window never got: the
// window is then laid over the whole display by hand, and put back.
void window_backend::set_fullscreen(bool on) {
    if (on == fullscreen_) return;
    fullscreen_ = on;
    if (on) fullscreen_by_hand_ = !x11_window_manager_present(window_);
    if (!fullscreen_by_hand_) {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else if (on) {
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        int display = SDL_GetWindowDisplayIndex(window_);
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0) {
            SDL_SetWindowPosition(window_, bounds.x, bounds.y);
            SDL_SetWindowSize(window_, bounds.w, bounds.h);
        }
        SDL_RaiseWindow(window_);
    } else {
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        fullscreen_by_hand_ = false;
    }
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

// Shows frame through palette6 and keeps both.
void window_backend::present(const unsigned char *frame, const unsigned char *palette6) {
    if (std::memcmp(palette6_, palette6, dac_bytes) != 0) {
        std::memcpy(palette6_, palette6, dac_bytes);
        redraw_all_ = true;
    }
    rectangle changed;
    bool frame_changed = frame != frame_.data() && take_changes(frame_.data(), frame, changed, size_);
    if (path_->too_large() && !fit_to_output()) return;
    path_->draw(frame_.data(), palette6_, redraw_all_, frame_changed ? &changed : nullptr);
    redraw_all_ = false;
}

void window_backend::retrace(const unsigned char *frame, const unsigned char *palette6) {
    sdl_allocations ignored;
    std::this_thread::sleep_until(next_frame_time(pacer_, pacing_clock::now()));
    present(frame, palette6);  // with a real vsync the present returns as the vertical blank begins
    auto now = pacing_clock::now();
    if (int fps; title_clock_.frame_shown(now, fps))
        SDL_SetWindowTitle(window_, window_title(program_, scene_, fps, !key_taken_).c_str());
    if (vsync_given_up(pacer_, now)) {
        path_->stop_vsync();
        if (settings_.present_log)
            std::fprintf(stderr, "window: the display's vsync does not wait; paced by the %g Hz timer from now on\n",
                         timer_hz);
    }
    if (settings_.present_log) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
        std::fprintf(stderr, "present %" PRId64 "\n", static_cast<int64_t>(us));
    }
    pump_events();
    events_fresh_ = true;
}

void window_backend::show(const unsigned char *frame, const unsigned char *palette6) {
    sdl_allocations ignored;
    present(frame, palette6);
    pump_events();
}

bool window_backend::poll_key(int &code) {
    sdl_allocations ignored;
    // The frame loop asks right after each retrace, which has just looked.
    if (!events_fresh_) pump_events();
    events_fresh_ = false;
    if (closed_) {
        code = 'a';
        return true;
    }
    if (keys_.empty()) return false;
    code = keys_.front();
    keys_.pop_front();
    key_taken_ = true;  // the title's key hint goes at its next change
    return true;
}

int window_backend::wait_key() {
    sdl_allocations ignored;
    int code;
    while (!poll_key(code)) SDL_WaitEventTimeout(nullptr, 100);
    return code;
}

void window_backend::act(window_key key) {
    switch (key) {
    case window_key::fullscreen: set_fullscreen(!fullscreen_); break;
    case window_key::aspect:
        settings_.aspect = !settings_.aspect;
        if (fit_to_output()) present(frame_.data(), palette6_);
        break;
    case window_key::screenshot: {
        std::string why, path = save_screenshot("", frame_.data(), palette6_, why, size_);
        if (path.empty())
            std::fprintf(stderr, "screenshot: %s\n", why.c_str());
        else
            std::fprintf(stderr, "screenshot: %s\n", where_written(path).c_str());
        break;
    }
    case window_key::none: break;
    }
}

// The one place where window events become character codes or the window's own actions.
void window_backend::pump_events() {
    SDL_Event e;
    bool resized = false, exposed = false;
    // One look at the display's connection, then the queue drained without another.
    SDL_PumpEvents();
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (e.type) {
        case SDL_QUIT: closed_ = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) exposed = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: exposed = true; break;
        case SDL_TEXTINPUT:
            // Text as the layout typed it; characters beyond ASCII had no code the programs know.
            for (const char *c = e.text.text; *c; c++)
                if (static_cast<unsigned char>(*c) < 128 && keys_.size() < key_buffer_size) keys_.push_back(*c);
            break;
        case SDL_KEYDOWN: {
            window_key own = window_key_of(e.key.keysym);
            if (own != window_key::none) {
                if (!e.key.repeat) act(own);
                break;
            }
            int code = control_code(e.key.keysym);
            if (code >= 0 && keys_.size() < key_buffer_size) keys_.push_back(code);
            break;
        }
        default: break;
        }
    }
    if (resized && !fit_to_output()) return;
    if (resized || exposed) {
        redraw_all_ = true;
        present(frame_.data(), palette6_);
    }
}

}  // namespace

std::unique_ptr<display_backend> open_window_backend(std::string &why) {
    auto backend = std::make_unique<window_backend>(frame_size{}, program_invocation_short_name, scene_folder_name());
    if (!backend->open(why)) return nullptr;
    return backend;
}

std::unique_ptr<display_backend> open_frame_window(frame_size size, const std::string &program,
                                                   const std::string &scene, std::string &why) {
    if (size.w <= 0 || size.h <= 0 || size.w % 8 != 0) {
        why = "a window's frame is a whole number of 8 pixels wide and at least one high";
        return nullptr;
    }
    auto backend = std::make_unique<window_backend>(size, program, scene);
    if (!backend->open(why)) return nullptr;
    return backend;
}
