// Which of the two present paths a window takes: a renderer or the window's surface.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "present_path.h"

// A renderer when there is a GPU (or the user named one in SDL_RENDER_DRIVER), otherwise the
// window's surface; a renderer of any kind when the surface will not do. vsync asks the renderer
// to wait for the vertical blank. Frames are of size. Null, with why set, when there is no way to
// the screen.
std::unique_ptr<present_path> choose_present_path(SDL_Window *window, bool vsync, frame_size size, std::string &why);
