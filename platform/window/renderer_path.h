// The window's present path with a GPU: SDL's renderer, the frame through the palette into a
// texture of its size that the GPU scales. Internal to platform/.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "present_path.h"

// True when renderer draws on the CPU: SDL's own software renderer, or OpenGL on a software
// rasteriser such as Mesa's llvmpipe, whose worker threads cost far more than our own pass.
bool renders_in_software(SDL_Renderer *renderer);

// Draws frames of size with renderer, which it owns from now on (and destroys, even when it
// fails). Null, with why set, when the renderer cannot take the frame.
std::unique_ptr<present_path> open_renderer_path(SDL_Renderer *renderer, frame_size size, std::string &why);
