// The triangle routines of the four programs; each walks the triangle row by row with the
// shared walk and writes its spans into screen2.
#pragma once

#include "datatype.h"
#include "family.h"

namespace tesk_env {
// Two shading-map coordinates carried linearly; every pixel copies the env_map byte there.
void triangle(vertex *P1, vertex *P2, vertex *P3);
}

namespace teskenv2 {
// Coordinates of both maps and the second normal's z carried; the two map bytes added, capped at 250.
void triangle(vertex *P1, vertex *P2, vertex *P3);
}

namespace teskfake {
// The map-space normal carried and renormalised per pixel, then looked up in env_map.
void triangle(vertex *P1, vertex *P2, vertex *P3, vertex *L);
unsigned char phong(double Nx, double Ny, double Nz, vertex *L);
}

namespace teskreal {
// The view-space normal carried and lit per pixel: diffuse plus a 12th-power highlight.
void triangle(vertex *P1, vertex *P2, vertex *P3, vertex *L);
unsigned char phong(double Nx, double Ny, double Nz, vertex *L);
}

// The triangle routine of a pixel rule, for what serves every program alike (the fuzz target, the
// benchmarks); each program's draw_faces calls its own directly. L is unused by the rules that
// take no lamp.
void draw_triangle(pixel_rule rule, vertex *P1, vertex *P2, vertex *P3, vertex *L);
