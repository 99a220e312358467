// Xlib's IO error handler and the window manager test, through SDL's own libX11.
#include "xlib_calls.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool on_x11() {
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

// The libX11 already in the process (SDL loads it by this name), or null.
void *libx11() {
    static void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return library;
}

template <typename function>
function *x11_function(function *, const char *name) {
    void *library = libx11();
    return library ? reinterpret_cast<function *>(dlsym(library, name)) : nullptr;
}
#define X11_FUNCTION(name) x11_function(static_cast<decltype(&name)>(nullptr), #name)

// Must not return (Xlib would exit) and must not run the static destructors: what was printed
// is flushed, then the process ends.
int on_lost_connection(Display *) {
    static const char message[] = "window: the connection to the X server was lost; the run ends\n";
    std::fflush(stdout);
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
}

}  // namespace

void x11_end_on_lost_connection() {
    if (!on_x11()) return;
    if (auto set = X11_FUNCTION(XSetIOErrorHandler)) set(on_lost_connection);
}

bool x11_window_manager_present(SDL_Window *window) {
    if (!on_x11()) return true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    auto attributes_of = X11_FUNCTION(XGetWindowAttributes);
    if (!attributes_of || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display *display = info.info.x11.display;
    XWindowAttributes root;
    if (!attributes_of(display, DefaultRootWindow(display), &root)) return true;
    return (root.all_event_masks & SubstructureRedirectMask) != 0;
}
