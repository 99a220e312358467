// The SDL window: the frame through the palette, 4:3 and letterboxed; retraces paced by the
// display's vsync where that is real, otherwise by a sleeping 70 Hz timer; keys from the window's
// text input; the close button typing "a".
#include <SDL.h>

#include <errno.h>  // program_invocation_short_name, the window's title

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "backend.h"
#include "dac.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// SDL's video stack (D-Bus, the GL drivers it loads and unloads again) keeps allocations for the
// life of the process, which the leak check of a sanitized build would blame on us. What is
// allocated inside the window's calls into SDL is left out of that check.
#if defined(__SANITIZE_ADDRESS__)
using sdl_allocations = __lsan::ScopedDisabler;
#else
struct sdl_allocations {
    sdl_allocations() {}
};
#endif

using clock_type = std::chrono::steady_clock;

constexpr int shown_height = 240;       // 200 lines shown as 240: the 4:3 screen they were drawn for
constexpr int largest_start_scale = 3;  // a 960 x 720 window at most when the desktop has room
constexpr double timer_hz = 70.0;       // the VGA's refresh in the 320 x 200 mode
constexpr size_t key_buffer_size = 15;  // keys waiting at most, as in the old keyboard buffer

// Presents measured at a time to tell a real vsync from one that does not wait.
constexpr int vsync_sample = 32;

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

// The window's first size: the largest whole multiple of 320 x 240 (up to largest_start_scale)
// that fits the desktop's usable area, or the largest 4:3 size that fits when not even one does.
void start_size(int &w, int &h) {
    w = frame_width * largest_start_scale;
    h = shown_height * largest_start_scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    for (int scale = largest_start_scale; scale >= 1; scale--) {
        w = frame_width * scale;
        h = shown_height * scale;
        if (w <= usable.w && h <= usable.h) return;
    }
    if (usable.w * 3 <= usable.h * 4) {
        w = usable.w;
        h = usable.w * 3 / 4;
    } else {
        h = usable.h;
        w = usable.h * 4 / 3;
    }
}

// Keys that are not text but that the old console still gave the program as a character code.
// With Alt held they are the display's own (Alt+Enter will toggle fullscreen) and give nothing.
int control_code(const SDL_Keysym &key) {
    if (key.mod & KMOD_ALT) return -1;
    switch (key.sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    default: return -1;
    }
}

class window_backend : public display_backend {
public:
    bool open(std::string &why);
    ~window_backend() override;

    void retrace(const unsigned char *frame, const unsigned char *palette6) override;
    void show(const unsigned char *frame, const unsigned char *palette6) override;
    bool poll_key(int &code) override;
    int wait_key() override;
    bool closed() override { return closed_; }

private:
    bool fit_to_output();
    void draw();
    void keep(const unsigned char *frame, const unsigned char *palette6);
    void watch_vsync();
    void sleep_until_tick();
    void pump_events();

    bool initialised_ = false;
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;

    // The frame in colour: texture_w_ x texture_h_ pixels, each the colour of the frame pixel at
    // (source_x_[x], source_y_[y]), drawn into the letterbox rectangle dest_. A GPU scales the
    // 320 x 200 frame itself; for SDL's software renderer the texture is already of dest_'s size,
    // so that the palette lookup and the scaling are one pass and the copy to the window is not
    // scaled, far cheaper than SDL's scaled blit.
    bool scale_in_texture_ = false;
    SDL_Texture *texture_ = nullptr;
    SDL_Rect dest_{};
    SDL_Rect bars_[2] = {};
    int bar_count_ = 0;
    int texture_w_ = 0, texture_h_ = 0;
    std::vector<int> source_x_, source_y_;

    // The last frame and palette shown, to draw again when the window is exposed or resized.
    unsigned char frame_[frame_bytes] = {};
    unsigned char palette6_[dac_bytes] = {};

    // Pacing: vsync_ while presents wait for a real vertical blank; otherwise the timer, whose
    // next tick is next_tick_.
    bool vsync_ = false;
    clock_type::duration refresh_period_{};
    clock_type::time_point sample_start_;
    int sample_presents_ = 0;
    clock_type::time_point next_tick_;

    std::deque<int> keys_;
    bool closed_ = false;
};

bool window_backend::open(std::string &why) {
    sdl_allocations ignored;
    // Defaults of ours; the user's environment variables of the same names still win. A signal is
    // not the close button: Ctrl+C and kill end the process as they always do. Software rendering
    // goes straight to the window; by default SDL would hand every frame to OpenGL, which on a
    // machine without a GPU costs far more than drawing the frame.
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

    int w, h;
    start_size(w, h);
    const char *title = program_invocation_short_name;
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        why = SDL_GetError();
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        why = SDL_GetError();
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) != 0) {
        why = SDL_GetError();
        return false;
    }
    scale_in_texture_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (!fit_to_output()) {
        why = SDL_GetError();
        return false;
    }

    // SDL's software renderer never waits for a vertical blank, whatever it reports.
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) && !(info.flags & SDL_RENDERER_SOFTWARE);
    SDL_DisplayMode mode;
    int refresh = SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    refresh_period_ = std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(1.0 / refresh));
    sample_start_ = next_tick_ = clock_type::now();

    SDL_StartTextInput();
    draw();
    return true;
}

window_backend::~window_backend() {
    sdl_allocations ignored;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Sizes the texture and the letterbox to the renderer's output (in pixels, so high-DPI displays
// get every pixel): the largest 4:3 rectangle, centred.
bool window_backend::fit_to_output() {
    int ow, oh;
    if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) return false;
    if (ow < 1) ow = 1;
    if (oh < 1) oh = 1;
    int w = ow, h = ow * 3 / 4;
    if (h > oh) {
        h = oh;
        w = oh * 4 / 3;
    }
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    dest_ = {(ow - w) / 2, (oh - h) / 2, w, h};
    bar_count_ = 0;
    if (w < ow) {
        bars_[bar_count_++] = {0, 0, dest_.x, oh};
        bars_[bar_count_++] = {dest_.x + w, 0, ow - dest_.x - w, oh};
    } else if (h < oh) {
        bars_[bar_count_++] = {0, 0, ow, dest_.y};
        bars_[bar_count_++] = {0, dest_.y + h, ow, oh - dest_.y - h};
    }
    int tw = scale_in_texture_ ? w : frame_width, th = scale_in_texture_ ? h : frame_height;
    if (texture_ && tw == texture_w_ && th == texture_h_) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, tw, th);
    if (!texture_) return false;
    texture_w_ = tw;
    texture_h_ = th;
    // Nearest neighbour: the centre of texture pixel x falls in frame column (2x + 1) * 320 / 2tw.
    source_x_.resize(tw);
    for (int x = 0; x < tw; x++) source_x_[x] = static_cast<int>((2LL * x + 1) * frame_width / (2LL * tw));
    source_y_.resize(th);
    for (int y = 0; y < th; y++) source_y_[y] = static_cast<int>((2LL * y + 1) * frame_height / (2LL * th));
    return true;
}

// Draws the kept frame through the kept palette and presents it.
void window_backend::draw() {
    uint32_t colours[dac_entries];
    for (int i = 0; i < dac_entries; i++)
        colours[i] = uint32_t(expand6(palette6_[3 * i])) << 16 |
                     uint32_t(expand6(palette6_[3 * i + 1])) << 8 | expand6(palette6_[3 * i + 2]);
    void *pixels;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
        auto *out = static_cast<unsigned char *>(pixels);
        for (int y = 0; y < texture_h_; y++) {
            auto *row = reinterpret_cast<uint32_t *>(out + static_cast<size_t>(y) * pitch);
            if (y > 0 && source_y_[y] == source_y_[y - 1]) {
                std::memcpy(row, out + static_cast<size_t>(y - 1) * pitch, sizeof(uint32_t) * texture_w_);
                continue;
            }
            const unsigned char *line = frame_ + source_y_[y] * frame_width;
            for (int x = 0; x < texture_w_; x++) row[x] = colours[line[source_x_[x]]];
        }
        SDL_UnlockTexture(texture_);
    }
    // Only the letterbox bars are cleared: clearing the whole output costs as much as the frame.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (bar_count_ > 0) SDL_RenderFillRects(renderer_, bars_, bar_count_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest_);
    SDL_RenderPresent(renderer_);
}

void window_backend::keep(const unsigned char *frame, const unsigned char *palette6) {
    std::memcpy(frame_, frame, frame_bytes);
    std::memcpy(palette6_, palette6, dac_bytes);
}

void window_backend::retrace(const unsigned char *frame, const unsigned char *palette6) {
    sdl_allocations ignored;
    if (!vsync_) sleep_until_tick();
    keep(frame, palette6);
    draw();  // with a real vsync the present returns as the vertical blank begins
    if (vsync_) watch_vsync();
    pump_events();
}

void window_backend::show(const unsigned char *frame, const unsigned char *palette6) {
    sdl_allocations ignored;
    keep(frame, palette6);
    draw();
    pump_events();
}

// A vsync that does not wait (a display without a refresh, a software rasteriser) would let the
// frame loop run flat out. Presents that come on average faster than three quarters of the
// display's period cannot be waiting for it: from then on the timer paces.
void window_backend::watch_vsync() {
    if (++sample_presents_ < vsync_sample) return;
    auto now = clock_type::now();
    if (now - sample_start_ < vsync_sample * refresh_period_ * 3 / 4) {
        vsync_ = false;
        SDL_RenderSetVSync(renderer_, 0);
        next_tick_ = now;
    }
    sample_start_ = now;
    sample_presents_ = 0;
}

// Sleeps until the next tick of the 70 Hz timer. A late frame paces from now on rather than
// racing to catch up.
void window_backend::sleep_until_tick() {
    const auto period =
        std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(1.0 / timer_hz));
    auto now = clock_type::now();
    next_tick_ += period;
    if (next_tick_ < now) next_tick_ = now;
    std::this_thread::sleep_until(next_tick_);
}

bool window_backend::poll_key(int &code) {
    sdl_allocations ignored;
    pump_events();
    if (closed_) {
        code = 'a';
        return true;
    }
    if (keys_.empty()) return false;
    code = keys_.front();
    keys_.pop_front();
    return true;
}

int window_backend::wait_key() {
    sdl_allocations ignored;
    int code;
    while (!poll_key(code)) SDL_WaitEventTimeout(nullptr, 100);
    return code;
}

// The one place where window events become character codes.
void window_backend::pump_events() {
    SDL_Event e;
    bool redraw = false;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                redraw = true;
            break;
        case SDL_TEXTINPUT:
            // Text as the layout typed it; characters beyond ASCII had no code the programs know.
            for (const char *c = e.text.text; *c; c++)
                if (static_cast<unsigned char>(*c) < 128 && keys_.size() < key_buffer_size) keys_.push_back(*c);
            break;
        case SDL_KEYDOWN: {
            int code = control_code(e.key.keysym);
            if (code >= 0 && keys_.size() < key_buffer_size) keys_.push_back(code);
            break;
        }
        default:
            break;
        }
    }
    if (redraw && fit_to_output()) draw();
}

}  // namespace

std::unique_ptr<display_backend> open_window_backend(std::string &why) {
    auto backend = std::make_unique<window_backend>();
    if (!backend->open(why)) return nullptr;
    return backend;
}
