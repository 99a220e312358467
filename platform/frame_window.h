// A window for a tool: frames of any size (tesk-compare's grid of the four programs) shown as the
// programs' window shows theirs: scaled, 4:3 or square, sharp or smooth, paced at 70 Hz or the
// display's vsync, fullscreen, screenshots, and the same keys as character codes. Its settings
// are the window's (TESK_SCALE, TESK_ASPECT, ...). The display library stays inside platform/.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

// Opens a window for frames of size (size.w a multiple of 8), titled "program — scene". Its
// retrace and show take size.w * size.h palette indices, row after row, and the DAC's 6-bit
// palette. Null, with why set, when no display can be opened.
std::unique_ptr<display_backend> open_frame_window(frame_size size, const std::string &program,
                                                   const std::string &scene, std::string &why);
