// SDL's renderer: the frame into its texture when it changed, for sharp pixels a whole-multiple
// upscale, the letterbox.
#include "renderer_path.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "backend.h"
#include "dac.h"
#include "scale.h"

namespace {

class renderer_path : public present_path {
public:
    renderer_path(SDL_Renderer *renderer, frame_size size) : renderer_(renderer), size_(size) {}
    ~renderer_path() override;
    bool open(std::string &why);

    bool fit(shape shown, pixel_filter pixels) override;
    void draw(const unsigned char *frame, const unsigned char *palette6, bool all, const rectangle *changed) override;
    bool paced_by_vsync() override;
    void stop_vsync() override { SDL_RenderSetVSync(renderer_, 0); }
    const char *drawn() const override { return "by SDL's renderer"; }

private:
    SDL_Renderer *renderer_;
    frame_size size_;
    // Where the frame goes in the output, in pixels (so high-DPI displays get every pixel).
    rectangle dest_{};
    // The frame in colour at its own size; for sharp pixels its whole-multiple nearest-neighbour
    // upscale, which the GPU then filters linearly into dest_.
    SDL_Texture *frame_texture_ = nullptr;
    SDL_Texture *upscaled_ = nullptr;
    int upscaled_w_ = 0, upscaled_h_ = 0;
    shape largest_texture_{0, 0};  // 0: no limit
    uint32_t colours_[dac_entries] = {};
};

renderer_path::~renderer_path() {
    if (upscaled_) SDL_DestroyTexture(upscaled_);
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    SDL_DestroyRenderer(renderer_);
}

bool renderer_path::open(std::string &why) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0)
        largest_texture_ = {info.max_texture_width, info.max_texture_height};
    frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, size_.w,
                                       size_.h);
    if (!frame_texture_) {
        why = SDL_GetError();
        return false;
    }
    return true;
}

bool renderer_path::fit(shape shown, pixel_filter pixels) {
    int ow, oh;
    if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0 || !drawable_output(ow, oh)) return false;
    dest_ = letterbox(ow, oh, shown.w, shown.h);
    // Sharp with a whole factor of 1 either way is smooth: the upscale would be the frame itself.
    // A factor too large for the renderer's textures is taken as large as they allow.
    int uw = size_.w * whole_factor(size_.w, dest_.w), uh = size_.h * whole_factor(size_.h, dest_.h);
    if (largest_texture_.w > 0 && uw > largest_texture_.w) uw = size_.w * whole_factor(size_.w, largest_texture_.w);
    if (largest_texture_.h > 0 && uh > largest_texture_.h) uh = size_.h * whole_factor(size_.h, largest_texture_.h);
    if (pixels == pixel_filter::smooth || (uw == size_.w && uh == size_.h)) uw = uh = 0;
    if (uw != upscaled_w_ || uh != upscaled_h_) {
        if (upscaled_) SDL_DestroyTexture(upscaled_);
        upscaled_ = nullptr;
        if (uw > 0 && SDL_RenderTargetSupported(renderer_))
            upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, uw, uh);
        if (upscaled_) SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
        upscaled_w_ = uw;
        upscaled_h_ = uh;
    }
    // A renderer that cannot upscale into a texture shows sharp pixels by nearest neighbour alone.
    SDL_SetTextureScaleMode(frame_texture_, upscaled_ || uw > 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return true;
}

// The whole output is drawn again every time: a renderer's back buffer keeps nothing.
void renderer_path::draw(const unsigned char *frame, const unsigned char *palette6, bool all,
                         const rectangle *changed) {
    if (all)
        for (int i = 0; i < dac_entries; i++)
            colours_[i] = uint32_t(expand6(palette6[3 * i])) << 16 | uint32_t(expand6(palette6[3 * i + 1])) << 8 |
                          expand6(palette6[3 * i + 2]);
    void *pixels;
    int pitch;
    if ((changed || all) && SDL_LockTexture(frame_texture_, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < size_.h; y++) {
            auto *row = reinterpret_cast<uint32_t *>(static_cast<unsigned char *>(pixels) +
                                                     static_cast<size_t>(y) * pitch);
            const unsigned char *line = frame + static_cast<size_t>(y) * size_.w;
            for (int x = 0; x < size_.w; x++) row[x] = colours_[line[x]];
        }
        SDL_UnlockTexture(frame_texture_);
    }
    SDL_Texture *shown = frame_texture_;
    if (upscaled_ && SDL_SetRenderTarget(renderer_, upscaled_) == 0) {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        shown = upscaled_;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect dest = {dest_.x, dest_.y, dest_.w, dest_.h};
    SDL_RenderCopy(renderer_, shown, nullptr, &dest);
    SDL_RenderPresent(renderer_);
}

// SDL's software renderer never waits for a vertical blank, whatever it reports.
bool renderer_path::paced_by_vsync() {
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) &&
           !(info.flags & SDL_RENDERER_SOFTWARE);
}

}  // namespace

bool renders_in_software(SDL_Renderer *renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0 || !SDL_GL_GetCurrentContext()) return false;
    using get_string = const unsigned char *(*)(unsigned int);
    constexpr unsigned int gl_renderer = 0x1F01;  // GL_RENDERER, the name of the rasteriser
    auto get = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    const char *name = get ? reinterpret_cast<const char *>(get(gl_renderer)) : nullptr;
    if (!name) return false;
    for (const char *soft : {"llvmpipe", "softpipe", "software"})
        if (SDL_strcasestr(name, soft)) return true;
    return false;
}

std::unique_ptr<present_path> open_renderer_path(SDL_Renderer *renderer, frame_size size, std::string &why) {
    auto path = std::make_unique<renderer_path>(renderer, size);
    if (!path->open(why)) return nullptr;
    return path;
}
