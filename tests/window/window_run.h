// A program run in a window on an X server, and what the window tests check of that window.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "x_server.h"

// The program and its window.
struct window_run {
    child_process child;
    unsigned long window = 0;
};

// Starts argv in folder cwd (empty: here) on the server, with the window environment plus extra,
// and waits for its window to be mapped and managed; fails the calling test, saying what it saw,
// when it never is.
window_run start_in_window(const x_server &server, const std::vector<std::string> &argv,
                           const std::map<std::string, std::string> &extra = {}, const std::string &cwd = "",
                           const char *render_driver = "software");

struct rgb {
    int r, g, b;
    bool operator==(const rgb &) const = default;
};

// The 8-bit colour the window must show for pixel (x, y) of the 320 x 200 frame.
using frame_colours = std::function<rgb(int x, int y)>;

// Grabs the window until it is w x h and shows the frame (a new size or the first frames may
// take a few retraces to arrive), then checks the centre of every frame pixel in the largest
// centred 4:3 rectangle (8:5 with square pixels), and that all around that rectangle is black.
void expect_frame_shown(const x_server &server, unsigned long window, int w, int h, const frame_colours &frame,
                        bool square_pixels = false);

// Types "a" into the window and checks that the run ended by itself, with exit status 0 and its
// frame-rate report.
void end_with_a(const x_server &server, window_run &run);
