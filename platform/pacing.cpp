// The window's and the terminal's frame pacing: the 70 Hz timer, and the watch on the display's
// vsync.
#include "pacing.h"

namespace {

pacing_clock::duration period_of(double hz) {
    return std::chrono::duration_cast<pacing_clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

}  // namespace

frame_pacer start_pacing(bool vsync, double refresh_hz, pacing_clock::time_point now) {
    frame_pacer pacer;
    pacer.vsync = vsync && refresh_hz > 0;
    // A rate of zero or less has no usable period, so the timer's rate stands in; vsync is already
    // off in that case.
    pacer.refresh_period = period_of(refresh_hz > 0 ? refresh_hz : timer_hz);
    pacer.tick = period_of(timer_hz);
    pacer.next_tick = pacer.last_present = pacer.sample_start = now;
    return pacer;
}

pacing_clock::time_point next_frame_time(frame_pacer &pacer, pacing_clock::time_point now) {
    if (pacer.vsync) return pacer.last_present + pacer.refresh_period / 2;
    pacer.next_tick += pacer.tick;
    if (pacer.next_tick < now) pacer.next_tick = now;
    return pacer.next_tick;
}

bool vsync_given_up(frame_pacer &pacer, pacing_clock::time_point now) {
    if (!pacer.vsync) return false;
    pacer.last_present = now;
    if (++pacer.sample_presents < vsync_sample) return false;
    // At 60 Hz, 32 presents that wait take about 533 ms, so a sample shorter than about 400 ms
    // fails. Multiplying before dividing loses less to integer rounding.
    bool waits = now - pacer.sample_start >= vsync_sample * pacer.refresh_period * 3 / 4;
    pacer.sample_start = now;
    pacer.sample_presents = 0;
    if (waits) return false;
    pacer.vsync = false;
    // next_tick stood still while vsync paced, so it restarts here and the next frame is due one
    // tick after this present.
    pacer.next_tick = now;
    return true;
}
