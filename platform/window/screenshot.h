// Screenshots: the frame being shown, as the capture writes it, under the first free name
// tesk-NNNN.png. Internal to platform/.
#pragma once

#include <string>

#include "backend.h"

// Writes frame (size.w x size.h palette indices) and palette6 (the DAC) as an 8-bit
// indexed PNG, byte for byte what TESK_CAPTURE writes, named the first of tesk-0001.png to
// tesk-9999.png that does not exist in folder. It is written whole beside its name first and
// takes the name only if nothing has it, so nothing is ever overwritten, not even by another
// program taking the name meanwhile, and no half-written picture ever has it. Returns the path
// written, or an empty string with why set.
std::string save_screenshot(const std::string &folder, const unsigned char *frame, const unsigned char *palette6,
                            std::string &why, frame_size size = {});
