// The SDL window: the frame through the palette, 4:3 and letterboxed, retraces paced by a
// sleeping 70 Hz timer, keys from the window's text input, the close button typing "a".
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "backend.h"
#include "indexed_png.h"

namespace {

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr int shown_height = 240;  // 200 lines shown as 240: the 4:3 screen they were drawn for

// Keys that are not text but that a DOS program still received as a character code.
int control_code(SDL_Keycode key) {
    switch (key) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    default: return -1;
    }
}

class window_backend : public display_backend {
public:
    bool open(std::string &why) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            why = SDL_GetError();
            return false;
        }
        initialised_ = true;
        // Without a display SDL falls back to drivers that show nothing; a run nobody can see
        // or end is no window, unless the user asked for exactly that driver.
        const char *driver = SDL_GetCurrentVideoDriver();
        const char *asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
            !(asked && std::strcmp(asked, driver) == 0)) {
            why = std::string("no display (SDL chose its \"") + driver + "\" driver)";
            return false;
        }
        int scale = 3;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            while (scale > 1 && (frame_width * scale > usable.w || shown_height * scale > usable.h)) scale--;
        }
        window_ = SDL_CreateWindow("tesk", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, frame_width * scale,
                                   shown_height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) {
            why = SDL_GetError();
            return false;
        }
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            why = SDL_GetError();
            return false;
        }
        SDL_RenderSetLogicalSize(renderer_, frame_width, shown_height);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame_width,
                                     frame_height);
        if (!texture_) {
            why = SDL_GetError();
            return false;
        }
        SDL_StartTextInput();
        next_retrace_ = std::chrono::steady_clock::now();
        return true;
    }

    ~window_backend() override {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void show(const unsigned char *frame, const unsigned char *palette6) override {
        uint32_t colours[256];
        for (int i = 0; i < 256; i++)
            colours[i] = 0xFF000000u | uint32_t(expand6(palette6[3 * i])) << 16 |
                         uint32_t(expand6(palette6[3 * i + 1])) << 8 | expand6(palette6[3 * i + 2]);
        void *pixels;
        int pitch;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < frame_height; y++) {
                auto *row = reinterpret_cast<uint32_t *>(static_cast<unsigned char *>(pixels) + y * pitch);
                for (int x = 0; x < frame_width; x++) row[x] = colours[frame[y * frame_width + x]];
            }
            SDL_UnlockTexture(texture_);
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        pump_events();
    }

    void wait_for_retrace() override {
        using namespace std::chrono;
        const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / 70.0));
        auto now = steady_clock::now();
        next_retrace_ += period;
        if (next_retrace_ < now) next_retrace_ = now;  // late: pace from here, do not race to catch up
        std::this_thread::sleep_until(next_retrace_);
        pump_events();
    }

    bool poll_key(int &code) override {
        pump_events();
        if (keys_.empty()) return false;
        code = keys_.front();
        keys_.pop_front();
        return true;
    }

    int wait_key() override {
        int code;
        while (!poll_key(code)) SDL_WaitEventTimeout(nullptr, 50);
        return code;
    }

private:
    void pump_events() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                keys_.push_back('a');
            } else if (e.type == SDL_TEXTINPUT) {
                for (const char *c = e.text.text; *c; c++)
                    if (static_cast<unsigned char>(*c) < 128) keys_.push_back(*c);
            } else if (e.type == SDL_KEYDOWN) {
                int code = control_code(e.key.keysym.sym);
                if (code >= 0) keys_.push_back(code);
            }
        }
    }

    bool initialised_ = false;
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    std::deque<int> keys_;
    std::chrono::steady_clock::time_point next_retrace_;
};

}  // namespace

std::unique_ptr<display_backend> open_window_backend(std::string &why) {
    auto backend = std::make_unique<window_backend>();
    if (!backend->open(why)) return nullptr;
    return backend;
}
