// When the window shows its frames: one a refresh of the display while its vsync really waits,
// otherwise at the ticks of a sleeping 70 Hz timer, the VGA's refresh in the 320 x 200 mode; the
// terminal's always at the timer's. Internal to platform/.
#pragma once

#include <chrono>

using pacing_clock = std::chrono::steady_clock;

constexpr double timer_hz = 70.0;

// Presents measured at a time to tell a vsync that waits from one that does not.
constexpr int vsync_sample = 32;

struct frame_pacer {
    bool vsync = false;                       // presents wait for the display's vertical blank
    pacing_clock::duration refresh_period{};  // the display's, while vsync
    pacing_clock::duration tick{};            // the timer's period
    pacing_clock::time_point next_tick{};     // the timer's next tick
    pacing_clock::time_point last_present{};  // with vsync, when the last present returned
    pacing_clock::time_point sample_start{};  // with vsync, when the current sample began
    int sample_presents = 0;
};

// Pacing from now on: by the display's vsync at refresh_hz when vsync is true, else by the timer.
frame_pacer start_pacing(bool vsync, double refresh_hz, pacing_clock::time_point now);

// When the next frame is to be shown, asked at now. By the timer, its next tick; a frame late
// past it is shown at once and the ticks go on from there rather than racing to catch up. With
// vsync the present itself waits for the vertical blank, so this is only a floor, half a
// display period after the last present: a vsync that does not wait cannot run the loop flat
// out while that is being found out.
pacing_clock::time_point next_frame_time(frame_pacer &pacer, pacing_clock::time_point now);

// Notes a present that returned at now. Presents that come on average faster than three
// quarters of the display's period over vsync_sample of them cannot be waiting for it: the timer
// paces from then on, and the result is true, once, so that the caller turns the vsync off.
bool vsync_given_up(frame_pacer &pacer, pacing_clock::time_point now);
