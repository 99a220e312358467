// The frame loop all four programs share, and what each program plugs into it.
#pragma once

#include <cstdint>

#include "datatype.h"
#include "family.h"
#include "matrix.h"

// Program-wide state of the map-based programs, computed every frame by the loop.
extern double Hx, Hy, Hz;        // unit halfway vector between lamp direction and view direction
extern matrix transform;         // current object rotation; rotate_Vnorm leaves it transposed
extern unsigned char *env_map2;  // teskenv2's second (diffuse) shading map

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

// Hx, Hy, Hz: the unit vector halfway between the lamp's current direction and the view
// direction (0, 0, 1); a lamp pointing straight back at the eye leaves them (0, 0, 0).
void compute_halfway(const vertex &lamp);

// The map-space frame around the unit object-space direction (hx, hy, hz): rows u, v and h.
matrix map_space(double hx, double hy, double hz);

// Fills a 256 x 256 shading map: entry (i, j) describes the unit vector with x = (i - 127.5) / 127.5,
// y = (j - 127.5) / 127.5; outside the unit disc it is 0, inside it is value(z), z = sqrt(1 - x^2 - y^2).
void build_map(unsigned char *map, unsigned char (*value)(double z));

// Transposes transform in place and returns the map-space frame of the halfway vector
// turned back into object space (the shared start of every rotate_Vnorm).
matrix halfway_map_space();
