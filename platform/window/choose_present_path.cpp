// The choice of the window's present path: above both paths, so that neither reaches back to it.
#include "choose_present_path.h"

#include "renderer_path.h"
#include "surface_path.h"

// Tries an accelerated renderer, the window's surface, then any renderer, and wraps the first that
// will do in a present path.
std::unique_ptr<present_path> choose_present_path(SDL_Window *window, bool vsync, frame_size size, std::string &why) {
    const char *asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    bool asked_software = asked && SDL_strcasecmp(asked, "software") == 0;
    Uint32 vsync_flag = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    SDL_Renderer *renderer = nullptr;
    if (!asked_software) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | vsync_flag);
        // An accelerated renderer may still rasterise on the CPU, as llvmpipe does; only a driver
        // named in the hint excuses that.
        if (renderer && !(asked && *asked) && renders_in_software(renderer)) {
            // Goes before the surface is asked for: SDL does not allow both on one window.
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
        }
    }
    if (!renderer && surface_drawable(SDL_GetWindowSurface(window))) return open_surface_path(window, size);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, vsync_flag);
    if (!renderer) {
        why = SDL_GetError();
        return nullptr;
    }
    // The path owns the renderer from here, destroying it even when opening fails.
    return open_renderer_path(renderer, size, why);
}
