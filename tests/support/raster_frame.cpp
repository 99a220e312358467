// The rasteriser test fixture: buffers installed as the program-wide screen2, env_map, env_map2.
#include "raster_frame.h"

#include <algorithm>

#include "common.h"
#include "initcode.h"

// Lends the fixture's own buffers to the global pointers screen2, env_map and env_map2 for the
// length of one test, and checks afterwards which bytes were drawn. The free functions build
// corners whose other fields are zero.
void raster_frame::SetUp() {
    screen.assign(64500, unwritten);
    map1.assign(65536, 7);
    map2.assign(65536, 7);
    screen2 = screen.data();
    env_map = map1.data();
    env_map2 = map2.data();
}

void raster_frame::TearDown() {
    screen2 = nullptr;
    env_map = nullptr;
    env_map2 = nullptr;
}

void raster_frame::clear() { std::fill(screen.begin(), screen.end(), unwritten); }

void raster_frame::expect_written_exactly(bool (*inside)(int x, int y)) const {
    // Counts every mismatch but names only the first five pixels, to keep a failure readable. A
    // pixel drawn with the value of unwritten would count as not written.
    int wrong = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            if (written(x, y) != inside(x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << (written(x, y) ? "written" : "not written");
    EXPECT_EQ(wrong, 0) << "pixels wrongly written or left";
    EXPECT_TRUE(std::all_of(screen.begin() + 64000, screen.end(), [](unsigned char b) { return b == unwritten; }))
        << "a byte behind the frame was written";
}

vertex map_corner(int32_t x, int32_t y, double row, double col) {
    vertex v{};
    v.drawx = x;
    v.drawy = y;
    // The row goes into nx and the column into ny: 127.5 gives 0 and 255 gives 1.
    v.nx = component_for(row);
    v.ny = component_for(col);
    return v;
}

vertex normal_corner(int32_t x, int32_t y, double nx, double ny, double nz) {
    vertex v{};
    v.drawx = x;
    v.drawy = y;
    v.nx = nx;
    v.ny = ny;
    v.nz = nz;
    return v;
}
