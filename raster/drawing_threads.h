// The drawing threads: the caller's and the helpers that draw a frame's other bands beside it,
// waiting between frames for the next.
#pragma once

#include <chrono>

#include "drawing_settings.h"
#include "raster.h"

namespace raster {

using clock_type = std::chrono::steady_clock;

// One frame's drawing as the threads see it.
struct job {
    void (*draw)(const void *, band);
    const void *context;
    band bands[most_threads];
    clock_type::duration took[most_threads];
};

// Draws band 0 of j on the calling thread and bands 1 .. bands - 1 on helpers, started at the
// first call (and started anew when a call wants another number of them), and returns when all
// are drawn, each band's time in j.took. Until the next call the helpers spin for the time spin
// gives, then sleep.
void run_on_threads(job &j, int bands, clock_type::duration spin);

#ifndef __EMSCRIPTEN__
// The processor's cores this process may run on, at most four.
int cores_available();
#endif

}  // namespace raster
