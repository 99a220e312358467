// Drawing a frame's draw list: every triangle in list order, farthest first.
#pragma once

#include "datatype.h"
#include "raster.h"

namespace raster {

// Calls triangle(face, band) for every entry of the draw list up to its terminator, in list
// order, with the band of all drawable rows.
template <class Triangle>
void draw_list(const sort_face *faces, Triangle triangle) {
    for (int16_t i = 0; faces[i].address; i++) triangle(faces[i].address, band{});
}

}  // namespace raster
