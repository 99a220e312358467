// The shared frame pipeline, a section for each file of src/ that defines it: fatal errors,
// turning the object and the lamp, projection, visibility and sort, display.
#pragma once

#include <cstdint>

#include "datatype.h"
#include "matrix.h"

// --- src/error.cpp ---------------------------------------------------------------------------

// Prints p unchanged on standard output and ends the process with exit status 1.
[[noreturn]] void error(const char *p);

// --- src/rotation.cpp ------------------------------------------------------------------------

// Program-wide state of the map-based programs, computed every frame by the loop.
extern matrix transform;   // current object rotation; rotate_Vnorm leaves it transposed
extern double Hx, Hy, Hz;  // unit halfway vector between lamp direction and view direction

// Turns the lamp's rest position and direction by alfa about y after beta about x.
void rotate_lamp(vertex *lamp, double alfa, double beta);

// Elementary rotations about the fixed axes; fourth row and column are the identity's.
matrix rotation_z(double t);
matrix rotation_x(double t);
matrix rotation_y(double t);

// The object's rotation (My(gamma) . Mx(beta)) . Mz(alfa): z turn first, then x, then y.
matrix object_rotation(double alfa, double beta, double gamma);

// Applies m to the positions (rotate) or to the normals (rotatenorm) of vertices 0 .. no - 1;
// the count of the old programs' loops is a 16-bit integer, ample for every capacity.
void rotate_each(const matrix &m, vertex *vertices, int32_t no);
void rotatenorm_each(const matrix &m, vertex *vertices, int32_t no);

// The map-based programs' rotate_vertices: the positions turned by the object's rotation, which
// stays in transform for rotate_Vnorm.
void rotate_keeping_transform(vertex *vertices, int32_t no, double alfa, double beta, double gamma);

// Hx, Hy, Hz: the unit vector halfway between the lamp's current direction and the view
// direction (0, 0, 1); a lamp pointing straight back at the eye leaves them (0, 0, 0).
void compute_halfway(const vertex &lamp);

// The map-space frame around the unit object-space direction (hx, hy, hz): rows u, v and h.
matrix map_space(double hx, double hy, double hz);

// Transposes transform in place and returns the map-space frame of the halfway vector
// turned back into object space (the shared start of every rotate_Vnorm).
matrix halfway_map_space();

// --- src/projection.cpp ----------------------------------------------------------------------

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

// --- src/display.cpp -------------------------------------------------------------------------

// Draw buffer and background buffer: 64500 bytes each, the first 64000 hold a 320 x 200 frame.
extern unsigned char *screen2;
extern unsigned char *screen3;

// Enters the 320 x 200 mode with 256 colours, or prints the graphics error, waits for a key and exits 1.
void init_gfx();

// Draws the lamp marker, an 11 x 11 cross in colour 250, into the draw buffer.
void draw_light(vertex lamp);
