// Shared frame pipeline: fatal errors, lamp rotation, projection, visibility and sort, display.
#pragma once

#include <cstdint>

#include "datatype.h"

// Draw buffer and background buffer: 64500 bytes each, the first 64000 hold a 320 x 200 frame.
extern unsigned char *screen2;
extern unsigned char *screen3;

// Prints p unchanged on standard output and ends the process with exit status 1.
[[noreturn]] void error(const char *p);

// Turns the lamp's rest position and direction by alfa about y after beta about x.
void rotate_lamp(vertex *lamp, double alfa, double beta);

// drawx and drawy, both, of a vertex that has no image: at or behind the eye, or projected so
// far out that its coordinates would leave the 32-bit range. Faces touching it are not drawn.
// Either coordinate alone may be INT32_MIN; an image at (INT32_MIN, INT32_MIN) itself, the one
// pair the marker takes, counts as none.
constexpr int32_t unprojected = INT32_MIN;

inline bool has_image(const vertex &v) { return !(v.drawx == unprojected && v.drawy == unprojected); }

// Perspective projection of (x, y, z) into (drawx, drawy); the first call fixes the screen centre.
void to_2d(vertex *v);

// Fills the draw list with the faces whose projected corners run counter-clockwise; returns their number.
int32_t test_visibility(face *faces, sort_face *sort_faces, int32_t no);

// qsort comparison: farther faces (larger distance) first.
int sortfn(const void *p1, const void *p2);

// Sorts the first count entries of the draw list as qsort with sortfn does, farther first, and
// keeps equal distances in list order whatever the C library (glibc's qsort happens to as well).
void sort_draw_list(sort_face *list, int32_t count);

// Enters the 320 x 200 mode with 256 colours, or prints the graphics error, waits for a key and exits 1.
void init_gfx();

// Shows the draw buffer and refills it from the background in one pass.
void to_screen();

// Draws the lamp marker, an 11 x 11 cross in colour 250, into the draw buffer.
void draw_light(vertex lamp);
