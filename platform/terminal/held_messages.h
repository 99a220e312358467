// Standard error held while the terminal's picture covers the screen it would be written on.
// Internal to platform/terminal.
#pragma once

#include <cstddef>

// From now on, what the process writes to standard error is kept aside, when standard error is
// the terminal of terminal_fd (the same device) and not a file or another terminal; true then.
// Said over the picture it would be covered by the next frame and gone with the picture's
// screen; kept, it comes after, on the user's own screen.
bool hold_messages(int terminal_fd);

// Gives standard error back and hands what was kept to write, in order, until write says the
// terminal takes no more; nothing when nothing is held. Async-signal-safe when write is.
void release_messages(bool (*write)(const char *bytes, size_t n));
