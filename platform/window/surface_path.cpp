// Our own pass into the window's surface: the letterbox's bars, the frame scaled by the taps,
// and only the changed part sent to the display.
#include "surface_path.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backend.h"
#include "dac.h"
#include "scale.h"

namespace {

class surface_path : public present_path {
public:
    surface_path(SDL_Window *window, frame_size size) : window_(window), size_(size) {}

    bool fit(shape shown, pixel_filter pixels) override;
    void draw(const unsigned char *frame, const unsigned char *palette6, bool all, const rectangle *changed) override;
    bool paced_by_vsync() override { return false; }
    void stop_vsync() override {}
    const char *drawn() const override { return "into the window's surface"; }

private:
    SDL_Window *window_;
    frame_size size_;
    // What the last fit was asked for, for the fit again when the surface has gone stale.
    shape shown_{0, 0};
    pixel_filter pixels_ = pixel_filter::sharp;
    // The window's surface, null when it went stale; where the frame goes in it; the colour of
    // each palette index in its format; and the taps of the picture's columns and rows.
    SDL_Surface *surface_ = nullptr;
    rectangle dest_{};
    uint32_t colours_[dac_entries] = {};
    std::vector<axis_tap> xs_, ys_;
};

bool surface_path::fit(shape shown, pixel_filter pixels) {
    shown_ = shown;
    pixels_ = pixels;
    // Looked at before SDL is asked for a surface of that size, whose bytes it counts in an int.
    int pw, ph;
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    if (!drawable_output(pw, ph)) return false;
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_drawable(surface_) || !drawable_output(surface_->w, surface_->h)) {
        surface_ = nullptr;
        return false;
    }
    dest_ = letterbox(surface_->w, surface_->h, shown.w, shown.h);
    xs_ = axis_taps(size_.w, dest_.w, pixels);
    ys_ = axis_taps(size_.h, dest_.h, pixels);
    return true;
}

// Everything when all, otherwise only what the changed part of the frame reaches, sent to the
// display alone.
void surface_path::draw(const unsigned char *frame, const unsigned char *palette6, bool all, const rectangle *changed) {
    if (!surface_) {
        if (!fit(shown_, pixels_)) return;
        all = true;
    }
    auto *picture = static_cast<unsigned char *>(surface_->pixels) + static_cast<size_t>(dest_.y) * surface_->pitch +
                    static_cast<size_t>(dest_.x) * 4;
    int status = 0;
    if (all) {
        for (int i = 0; i < dac_entries; i++)
            colours_[i] = SDL_MapRGB(surface_->format, expand6(palette6[3 * i]), expand6(palette6[3 * i + 1]),
                                     expand6(palette6[3 * i + 2]));
        const int sw = surface_->w, sh = surface_->h, below = dest_.y + dest_.h, right = dest_.x + dest_.w;
        const SDL_Rect bars[4] = {{0, 0, sw, dest_.y},
                                  {0, below, sw, sh - below},
                                  {0, dest_.y, dest_.x, dest_.h},
                                  {right, dest_.y, sw - right, dest_.h}};
        SDL_FillRects(surface_, bars, 4, SDL_MapRGB(surface_->format, 0, 0, 0));
        scale_frame(frame, colours_, xs_, ys_, {0, 0, dest_.w, dest_.h}, picture, surface_->pitch, size_.w);
        status = SDL_UpdateWindowSurface(window_);
    } else if (changed) {
        rectangle area;
        output_span(xs_, changed->x, changed->x + changed->w - 1, area.x, area.w);
        output_span(ys_, changed->y, changed->y + changed->h - 1, area.y, area.h);
        scale_frame(frame, colours_, xs_, ys_, area, picture, surface_->pitch, size_.w);
        SDL_Rect sent = {dest_.x + area.x, dest_.y + area.y, area.w, area.h};
        if (area.w > 0 && area.h > 0) status = SDL_UpdateWindowSurfaceRects(window_, &sent, 1);
    }
    // The surface went stale (the window changed size since): take the new one next time.
    if (status != 0) surface_ = nullptr;
}

}  // namespace

bool surface_drawable(const SDL_Surface *surface) {
    if (!surface || surface->format->BytesPerPixel != 4) return false;
    for (uint32_t mask : {surface->format->Rmask, surface->format->Gmask, surface->format->Bmask})
        if (mask != 0xFFu && mask != 0xFF00u && mask != 0xFF0000u && mask != 0xFF000000u) return false;
    return true;
}

std::unique_ptr<present_path> open_surface_path(SDL_Window *window, frame_size size) {
    return std::make_unique<surface_path>(window, size);
}
