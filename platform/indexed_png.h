// Writing and reading 8-bit indexed PNG files: a frame of palette indices plus its palette.
// Captures, screenshots, tests and tools all use this one writer, so they give the same bytes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dac.h"

// Writes pixels (width * height palette indices, row after row) as an 8-bit indexed PNG whose
// 256 palette entries are palette6 (768 bytes of 6-bit red, green, blue) expanded to 8 bits.
// Returns false and sets why when the file cannot be written. Never called on a path that
// the caller has not chosen to (over)write.
bool write_indexed_png(const std::string &path, const unsigned char *pixels, int width, int height,
                       const unsigned char *palette6, std::string *why = nullptr);

// The same into a file the caller has opened for writing (and closes), named name in why.
bool write_indexed_png(std::FILE *f, const std::string &name, const unsigned char *pixels, int width, int height,
                       const unsigned char *palette6, std::string *why = nullptr);

// An indexed PNG read back: the indices as stored and the palette as 8-bit RGB triples.
struct indexed_image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;   // width * height indices
    std::vector<unsigned char> palette;  // 3 bytes per entry
};

// Reads an 8-bit indexed PNG; returns false (and sets why) for any other kind of file.
bool read_indexed_png(const std::string &path, indexed_image &out, std::string *why = nullptr);
