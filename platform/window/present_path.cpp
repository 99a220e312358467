// The choice of the window's present path, and what both paths share.
#include "present_path.h"

#include <cstdio>

#include "renderer_path.h"
#include "scale.h"
#include "surface_path.h"

// The previous answer, still in too_large_, keeps the message from being printed again at every
// retry; a drawable output clears it, so a later failure is reported anew. A width or height of
// zero fails too.
bool present_path::drawable_output(int w, int h) {
    bool drawable = output_drawable(w, h);
    if (!drawable && !too_large_)
        std::fprintf(stderr,
                     "window: %d x %d pixels are more than can be drawn; nothing is shown until it is smaller\n", w, h);
    too_large_ = !drawable;
    return drawable;
}

std::unique_ptr<present_path> choose_present_path(SDL_Window *window, bool vsync, std::string &why) {
    const char *asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    bool asked_software = asked && SDL_strcasecmp(asked, "software") == 0;
    Uint32 vsync_flag = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    SDL_Renderer *renderer = nullptr;
    if (!asked_software) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | vsync_flag);
        // An empty hint counts as no choice. The rejected renderer is destroyed before the surface
        // is asked for, because SDL does not allow both on one window.
        if (renderer && !(asked && *asked) && renders_in_software(renderer)) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
        }
    }
    if (!renderer && surface_drawable(SDL_GetWindowSurface(window))) return open_surface_path(window);
    // Without the accelerated flag SDL may also pick its software renderer here.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, vsync_flag);
    if (!renderer) {
        why = SDL_GetError();
        return nullptr;
    }
    return open_renderer_path(renderer, why);
}
