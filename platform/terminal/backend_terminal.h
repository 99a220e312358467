// The terminal backend. Internal to platform/.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

// The terminal: the frame drawn in coloured half blocks on the terminal of standard output (or
// else the process's own terminal), keys from the terminal on standard input. Returns null, with
// why set, when there is no terminal to draw on.
std::unique_ptr<display_backend> open_terminal_backend(std::string &why);
