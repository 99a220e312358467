// The window's present path without a GPU: the palette lookup and the scaling are one pass of
// ours into the window's own surface, over only the part of the frame that changed, far cheaper
// than any renderer's scaled blit, and than OpenGL on a software rasteriser. Internal to
// platform/.
#pragma once

#include <SDL.h>

#include <memory>

#include "present_path.h"

// True when our pass can draw into surface: 32 bits a pixel, each channel a whole byte. (A
// window's surface is never run-length encoded, so it needs no locking.)
bool surface_drawable(const SDL_Surface *surface);

// Draws frames of size into the surface of window, which must be drawable.
std::unique_ptr<present_path> open_surface_path(SDL_Window *window, frame_size size);
