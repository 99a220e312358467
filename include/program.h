// The frame loop all four programs share (src/mainloop.cpp), and what each program plugs into it.
#pragma once

#include <cstdint>

#include "datatype.h"
#include "family.h"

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
