// A frame's triangles drawn on several threads: the rows of the screen cut into bands, one a
// thread, each thread walking every triangle in draw order but writing only its own rows. The
// walk computes every value of a row the same way whichever band it is in, so the frame is the
// same byte for byte however it is cut.
#pragma once

#include <cstdint>

#include "datatype.h"
#include "drawing_settings.h"
#include "raster.h"

namespace raster {

// The threads a frame may be drawn on: the settings' threads when they fix them, otherwise the
// processor's cores that this process may run on, at most four.
int drawing_threads();

// The settings' threads and choice of drawing nearest first (drawing_settings.h says what they
// mean), for the frames cut from now on.
void use_band_settings(int threads, coverage_choice nearest_first);

// Calls draw(context, band) for bands that together cover rows 1 .. 199, each band once, on up
// to drawing_threads() threads, and returns when all are done. Where there are several threads
// the bands carry the place where the walk counts each row's work, by which the next frame is
// cut. One band, the whole screen,
// unless the settings fix several, or the drawing of recent frames took long enough that
// several pay for waking the threads. The drawing threads sleep between frames.
// The frame's draw list, faces, tells it how deep the triangles lie over each other, and so
// whether the frame is drawn nearest first. Where the frame is cut into several bands, it first
// calls prepare(context, lowest, highest) on the calling thread, with the lowest and the highest
// of the vertices the list's faces name (null for an empty list); the bands then carry the rows
// each triangle reaches (band::extents), which are null where the frame is drawn whole.
void run_in_bands(const sort_face *faces, void (*prepare)(const void *context, const vertex *, const vertex *),
                  void (*draw)(const void *context, band rows), const void *context);

// to_screen's two copies after a frame drawn in several bands: shown from frame, then frame from
// background, each band's rows on the thread that drew them, so that the frame's lines stay in the
// caches of the cores that write them. False, having done nothing, after a frame drawn whole.
bool copy_in_bands(unsigned char *shown, unsigned char *frame, const unsigned char *background);

// How deep the triangles of a draw list lie over each other: their area on the screen (each at
// most the part of its bounding box on the screen) in percent of the box around them all.
int64_t overdraw_percent(const sort_face *faces);

template <class Prepare, class Draw>
void in_bands(const sort_face *faces, const Prepare &prepare, const Draw &draw) {
    struct steps {
        const Prepare *prepare;
        const Draw *draw;
    };
    const steps both{&prepare, &draw};
    run_in_bands(
        faces,
        [](const void *context, const vertex *lowest, const vertex *highest) {
            (*static_cast<const steps *>(context)->prepare)(lowest, highest);
        },
        [](const void *context, band rows) { (*static_cast<const steps *>(context)->draw)(rows); }, &both);
}

}  // namespace raster
