// The frame loop all four programs share, what each program plugs into it, and what the loop
// calls on the rasterisers' level: a section for each file of programs/ that defines it.
#pragma once

#include <cstdint>

#include "datatype.h"
#include "drawing_settings.h"
#include "family.h"

// --- programs/mainloop.cpp -------------------------------------------------------------------

// What distinguishes one program of the family: its row of the table, and the functions that
// belong to it. Everything else is the shared loop.
struct program {
    const family_member &row;  // name, capacities, shading maps and pixel rule
    void (*build_maps)();      // fills the row's maps once before the loop; null when there are none
    void (*rotate_vertices)(vertex *vertices, int32_t no, double alfa, double beta, double gamma);
    // Map-space normals; null in a program without maps, which then forms no halfway vector either.
    void (*rotate_Vnorm)(vertex *vertices, int32_t no, vertex lamp);
    void (*draw_faces)(sort_face *faces, vertex *lamp);
};

// The report's average: frames over the 32-bit difference of two millisecond readings, in
// seconds; 0 when no time passed.
double frames_per_second(double frames, int32_t cstart, int32_t cend);

// Start-up, frame loop, report and shutdown; returns the exit status of a normal run: 0, or
// graphics_lost_status when frames that were to be captured were lost.
int run_program(const program &p);

// --- programs/inspect.cpp --------------------------------------------------------------------

// The pixel inspector. From the next frame on, each frame drawn tells how pixel (x, y) got its
// colour; a pixel off the screen stops it.
void request_inspection(int32_t x, int32_t y);
// TESK_INSPECT=X,Y: the inspector asked for that pixel, every frame's story written to standard
// error as a line "inspect frame=K x=X y=Y source=... name=value ...". A bad value is said there
// and ignored.
void read_inspect_setting();
// Called by the frame loop once frame number `frame` is drawn in screen2, before it is shown; does
// nothing unless a pixel was asked for.
void inspect_drawn_frame(double frame, const program &p, const sort_face *draw_list, const face *faces,
                         const vertex &lamp);
// The story of the frame in video memory, the one the coming retrace shows: empty when none.
const char *shown_inspection();

// --- programs/to_screen.cpp ------------------------------------------------------------------

// Shows the draw buffer and refills it from the background: after a frame drawn in bands, each
// band's rows on the thread that drew them, otherwise in one pass.
void to_screen();

// --- programs/read_drawing_settings.cpp ------------------------------------------------------

// The drawing settings as TESK_THREADS, TESK_COVERAGE and TESK_SIMD give them; a bad value is
// said on standard error and left at its default. Read before the display opens, so that what
// they say is not covered by a terminal's picture.
raster::drawing_settings read_drawing_settings();
