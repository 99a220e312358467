// The window's settings, read from environment variables of the platform layer; the terminal
// shows the frame at the same TESK_ASPECT. Internal to platform/.
#pragma once

// Sharp: the largest whole multiple by nearest neighbour, then linearly the rest of the way, so
// edges stay crisp and no pixel grows a row or column wider than its neighbours. Smooth: linearly
// all the way.
enum class pixel_filter { sharp, smooth };

constexpr int largest_scale_setting = 16;

struct window_settings {
    // TESK_SCALE: the window's first size, in whole multiples of the frame as shown (320 x 240,
    // or 320 x 200 with square pixels); 0 for the largest that fits the desktop, up to 3.
    int scale = 0;
    // TESK_ASPECT: the 200 lines shown as 240, the 4:3 screen they were drawn for; off for square
    // pixels.
    bool aspect = true;
    // TESK_PIXELS: sharp or smooth.
    pixel_filter pixels = pixel_filter::sharp;
    // TESK_FULLSCREEN: start in desktop fullscreen.
    bool fullscreen = false;
    // TESK_VSYNC: one frame a refresh of the display where its vsync really waits; off for the
    // 70 Hz timer always.
    bool vsync = true;
    // TESK_PRESENT_LOG: a line on standard error at every frame shown, with the time, for
    // measuring the pacing.
    bool present_log = false;
};

// Reads the settings; an unset or empty variable keeps the default. A value that is not one of
// the variable's own is reported on standard error, naming the variable and the default used.
window_settings read_window_settings();
