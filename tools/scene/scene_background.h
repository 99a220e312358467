// The built-in backgrounds, drawn in the spare palette entries 251 to 255.
#pragma once

#include <string>
#include <vector>

#include "scene_picture.h"

const std::vector<std::string> &builtin_background_names();

// Draws the named background in the five spare entries (251 darkest to 255 lightest);
// false for an unknown name.
bool builtin_background(const std::string &name, picture &out);
