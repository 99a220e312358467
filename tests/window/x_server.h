// An X server for the window tests, and the X tools that drive it as a user would: xdotool for
// keys, wmctrl to close a window through the window manager, ImageMagick's import to grab one.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "child_process.h"

// A server to run windows in: an Xvfb of our own with the openbox window manager (a window is
// closed through its manager), ended with the value. Never the user's $DISPLAY: the keys a test
// types would land wherever the focus is there.
struct x_server {
    std::string display;  // ":N"
    child_process xvfb, manager;
    bool window_manager = true;  // false on a bare server: a window is shown once it is mapped

    x_server() = default;
    ~x_server();
    x_server(const x_server &) = delete;
    x_server &operator=(const x_server &) = delete;
};

// Starts the server with a screen of width x height and waits until its window manager manages
// windows. Fails the calling test (and returns false), saying what it waited for, when it cannot.
bool start_x_server(x_server &server, int width = 1280, int height = 1024);

// The same with no window manager at all, as in a kiosk or over VNC.
bool start_bare_x_server(x_server &server, int width = 1280, int height = 1024);

// The environment a program needs to open its window on the server: the display, SDL's X11
// driver and its software renderer (Xvfb has no GPU), and none of the platform's own settings.
std::map<std::string, std::string> window_environment(const x_server &server, const char *render_driver = "software");

// Runs an X tool against the server and returns what it printed; fails the calling test when it
// does not exit 0 within a few seconds.
std::string x_tool(const x_server &server, const std::vector<std::string> &argv);

// The window of a child once it is mapped and managed by the window manager, waiting up to
// twenty seconds for that; 0 when it never was, with what was seen instead in why (no window,
// one not mapped or not managed, the child gone).
unsigned long find_window(const x_server &server, child_process &child, std::string &why);

// The size of a window's inside, in pixels.
struct window_size {
    int width = 0, height = 0;
};
window_size size_of(const x_server &server, unsigned long window);

// A window's pixels as grabbed from the server: 8-bit red, green, blue, row after row.
struct rgb_image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};
rgb_image grab(const x_server &server, unsigned long window);

// Gives the window the keyboard and types text into it as key presses, one key every delay_ms.
void type_into(const x_server &server, unsigned long window, const std::string &text, int delay_ms = 30);

// Gives the window the keyboard and presses keys in it, each named as xdotool names them
// ("F12", "alt+Return"), one every 30 ms.
void press_keys(const x_server &server, unsigned long window, const std::vector<std::string> &keys);

// Waits up to ten seconds for the window's inside to be w x h; the size it has at the end.
window_size wait_for_size(const x_server &server, unsigned long window, int w, int h);

// True when the window manager has the window in fullscreen.
bool is_fullscreen(const x_server &server, unsigned long window);

// Asks the window manager to close the window, as its close button does.
void close_window(const x_server &server, unsigned long window);
