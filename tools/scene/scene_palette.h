// Palettes: the built-in shading ramps and reading and writing 768-byte palette files.
#pragma once

#include <array>
#include <string>
#include <vector>

// 256 entries of red, green, blue bytes, as in a palette file; only the upper six bits of
// each byte reach the display.
using palette = std::array<unsigned char, 768>;

// Indices the programs draw with: 0 (unlit) to 250 (brightest highlight, also the lamp marker).
constexpr int shading_entries = 251;
// The entries above them, which no program draws with: free for backgrounds.
constexpr int first_spare_entry = 251;
constexpr int spare_entries = 5;

const std::vector<std::string> &builtin_palette_names();

// The named built-in palette: a ramp from unlit to highlight in 0 to 250 and five background
// shades, dark to light, in 251 to 255. False for an unknown name.
bool builtin_palette(const std::string &name, palette &out);

// Reads the first 768 bytes of a palette file; false (with why) when it is missing or shorter.
bool read_palette_file(const std::string &path, palette &out, std::string &why);

// The colour the display shows for entry i: each byte cut to six bits and widened again.
std::array<unsigned char, 3> shown_colour(const palette &p, int i);
