// What both of the window's present paths share.
#include "present_path.h"

#include <cstdio>

#include "scale.h"

// The previous answer, still in too_large_, keeps the message from being printed again at every
// retry; a drawable output clears it, so a later failure is reported anew. A width or height of
// zero fails too.
bool present_path::drawable_output(int w, int h) {
    bool drawable = output_drawable(w, h);
    if (!drawable && !too_large_)
        std::fprintf(stderr,
                     "window: %d x %d pixels are more than can be drawn; nothing is shown until it is smaller\n", w, h);
    too_large_ = !drawable;
    return drawable;
}
