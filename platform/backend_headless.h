// The headless backend. Internal to platform/.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

// No window: frames go nowhere (the capture still sees them), retraces are at once, and keys come
// from the terminal on standard input. With no terminal nobody could end the run, so every key
// poll gives 'a'. It always opens.
std::unique_ptr<display_backend> open_headless_backend(std::string &why);
