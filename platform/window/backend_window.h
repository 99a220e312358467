// The window backend. Internal to platform/.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

// The window. Returns null, with why set, when no display can be opened.
std::unique_ptr<display_backend> open_window_backend(std::string &why);
