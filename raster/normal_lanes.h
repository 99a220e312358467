// The builds of normal_lanes.cpp: two lanes of the baseline instruction set (one in the browser
// build), four of AVX2, eight of AVX-512, and natively the browser build's one lane, for the tests.
#pragma once

#include <cstdint>

#include "datatype.h"

namespace raster {

namespace baseline_lanes {
#include "normal_lane_functions.h"
}  // namespace baseline_lanes

namespace avx2_lanes {
#include "normal_lane_functions.h"
}  // namespace avx2_lanes

namespace avx512_lanes {
#include "normal_lane_functions.h"
}  // namespace avx512_lanes

#ifndef __EMSCRIPTEN__
namespace one_lane {
#include "normal_lane_functions.h"
}  // namespace one_lane
#endif

}  // namespace raster
