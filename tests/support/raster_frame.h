// The buffers the rasterisers draw with, as a test fixture: screen2 and both shading maps,
// fresh for every test, and corners placed by pixel and map position.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "datatype.h"

// What screen2 holds where nothing has been drawn; no test map holds it.
constexpr unsigned char unwritten = 251;

class raster_frame : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Back to a frame where nothing has been drawn (the 500 bytes behind the frame included).
    void clear();
    unsigned char at(int x, int y) const { return screen[y * 320 + x]; }
    bool written(int x, int y) const { return at(x, y) != unwritten; }
    // Every pixel of the frame that (x, y) -> bool marks is written, and no other byte of screen2.
    void expect_written_exactly(bool (*inside)(int x, int y)) const;

    // Fills a map from entry (row, column) -> byte.
    template <class Entry>
    static void fill(std::vector<unsigned char> &map, Entry entry) {
        for (int i = 0; i < 256; i++)
            for (int j = 0; j < 256; j++) map[i * 256 + j] = entry(i, j);
    }

    // Fills a map so that neighbouring entries differ: a pixel that read the wrong entry shows.
    static void fill_varied(std::vector<unsigned char> &map) {
        fill(map, [](int i, int j) { return static_cast<unsigned char>((i * 7 + j * 13) % 250); });
    }

    std::vector<unsigned char> screen;  // screen2: 64500 bytes
    std::vector<unsigned char> map1;    // env_map
    std::vector<unsigned char> map2;    // env_map2
};

// The map-space component whose map coordinate (component x 127.5 + 127.5) is c.
inline double component_for(double c) { return (c - 127.5) / 127.5; }

// A corner at pixel (x, y) whose first map coordinates are (row, col).
vertex map_corner(int32_t x, int32_t y, double row, double col);

// A corner at pixel (x, y) with the carried normal (nx, ny, nz).
vertex normal_corner(int32_t x, int32_t y, double nx, double ny, double nz);
