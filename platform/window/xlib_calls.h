// What the window needs of Xlib beyond what SDL offers, through the libX11 that SDL's X11 video
// driver has loaded: nothing is loaded here, and nothing is done when SDL is not on X11.
// Internal to platform/.
#pragma once

#include <SDL.h>

// Makes the loss of the connection to the X server (the server killed, the network gone) end
// the process at once, with a message on standard error and exit status 1. Xlib's own handler
// calls exit(), whose static destructors would close the window over the dead connection, which
// can loop for ever. Call once SDL's video is up.
void x11_end_on_lost_connection();

// True when a window manager runs on the display of window: some client redirects how the root
// window's children are placed. False when there is none, and when SDL is not on X11 (where a
// window manager is always taken to be there).
bool x11_window_manager_present(SDL_Window *window);
