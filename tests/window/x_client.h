// What the window tests ask an X server directly, as a client of its own: whether its window
// manager manages windows yet, and which windows a process has and in what state. Kept apart
// from the test framework, whose names Xlib's macros would clash with.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Maps a window of our own on the display and waits until the window manager manages it (gives
// it WM_STATE, as it does every window it takes on), for at most limit, or until
// manager_running() says it has ended. Empty when the window was managed; otherwise what was
// seen instead.
std::string wait_until_managing(const std::string &display, std::chrono::milliseconds limit,
                                const std::function<bool()> &manager_running);

// Gives the window manager an event to wake up to: openbox can sit on a map request it read at
// an awkward moment until its next event comes.
void nudge_window_manager(const std::string &display);

// A top-level window of a client, found by the process id the client gave it (_NET_WM_PID).
struct client_window {
    unsigned long id = 0;
    bool viewable = false;  // mapped, and so are all its parents
    bool managed = false;   // the window manager gave it WM_STATE, and that state is normal
};

// Every window of process pid on the display, in the order of the window tree; an error text in
// *error (and no windows) when the display cannot be opened.
std::vector<client_window> windows_of(const std::string &display, pid_t pid, std::string *error);

// The bytes of a window's 8-bit text property (such as _NET_WM_NAME) when it has that type (such
// as UTF8_STRING); empty otherwise.
std::string text_property(const std::string &display, unsigned long window, const std::string &property,
                          const std::string &type);
