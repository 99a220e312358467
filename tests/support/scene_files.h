// Small scenes written into a folder for the end-to-end tests: phong.cfg, an object, a picture
// and a palette, each replaceable.
#pragma once

#include <string>

#include "line_ends.h"
#include "program_run.h"

// A 3DG1 square of side 2 * half (file units) in the plane z = 0, centred on (cx, cy), wound so
// that it faces the viewer at rest (it is drawn, and its normals point away from the eye).
std::string square_3dg1(double half = 0.2, double cx = 0, double cy = 0);

// The same square in the raw triangle format.
std::string square_raw(double half = 0.2, double cx = 0, double cy = 0);

// A 64000-byte picture: byte k is background_index(k).
std::string test_picture();
unsigned char background_index(int k);

// A 768-byte palette: entry i is (i, 255 - i, i / 2) before the division by 4.
std::string test_palette();

// phong.cfg naming object.3dg (or object.raw with raw), backgr.pic and colors.pal.
std::string test_config(bool raw = false);

// Writes a whole scene: the config, the object (3DG1 or raw square), the picture, the palette.
void write_scene(const temp_folder &folder, bool raw = false);
