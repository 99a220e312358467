// Scene input and start-up computation, a section for each file of src/ that defines it:
// configuration, object readers, picture and palette, surface normals, the shading maps.
#pragma once

#include <cstdint>
#include <cstdio>

#include "datatype.h"

// --- src/config.cpp --------------------------------------------------------------------------

extern int16_t objraw;    // 1: raw triangle object, 0: 3DG1 object
extern char objfile[13];  // data file names, at most 12 characters each
extern char picfile[13];
extern char palfile[13];
extern char rl[256];     // configuration line buffer
extern char cfgerr[23];  // "config file is corrupt"

// Reads one line of f into rl, at most 20 characters; returns the number stored.
int16_t read_line(FILE *f);
// Reads phong.cfg into objraw, objfile, picfile and palfile, or stops through error.
void read_config();

// --- src/readers.cpp -------------------------------------------------------------------------

// The two object readers; nov and nof come back as the numbers of loaded vertices and faces.
void read_file(vertex *vertices, int32_t maxv, face *faces, int32_t maxf, int32_t &nov, int32_t &nof);
void read_raw(vertex *vertices, int32_t maxv, face *faces, int32_t maxf, int32_t &nov, int32_t &nof);

// --- src/picture.cpp -------------------------------------------------------------------------

// Fills pic (64000 bytes) from picfile.
void read_picture(unsigned char *pic);
// Sets all 256 palette entries from palfile; needs the graphics mode.
void setup_palette();
// Says on standard error when palfile is a regular file longer than the 768 bytes setup_palette
// reads, before the graphics mode (a terminal's picture) covers the screen.
void say_if_palette_long();

// --- src/normals.cpp -------------------------------------------------------------------------

// Adds the unit normal of face f to the normal sums of its corners.
void calculate_N_vektor(face *f);
// Turns the normal sum of P into a unit vector (a zero sum stays zero).
void calculate_points_N_vektor(vertex *P);

// --- src/envmap.cpp --------------------------------------------------------------------------

extern unsigned char *env_map;   // 256 x 256 shading map, entry (i, j) at i * 256 + j
extern unsigned char *env_map2;  // teskenv2's second (diffuse) shading map

// Fills a 256 x 256 shading map: entry (i, j) describes the unit vector with x = (i - 127.5) / 127.5,
// y = (j - 127.5) / 127.5; outside the unit disc it is 0, inside it is value(z), z = sqrt(1 - x^2 - y^2).
void build_map(unsigned char *map, unsigned char (*value)(double z));

// Fills env_map: a broad weak term plus a narrow highlight around the map centre.
void compute_env_map();
