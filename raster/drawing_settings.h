// What steers the drawing without changing a pixel: the threads, drawing nearest first, the width
// of teskfake's and teskreal's lanes. The frame loop reads them from the environment and hands
// them down; nothing in raster/ reads a setting itself.
#pragma once

namespace raster {

// The most threads a frame is drawn on, and so the most bands it is cut into.
constexpr int most_threads = 64;

// Whether frames are drawn nearest first: as each frame's geometry says, every frame, or none.
enum class coverage_choice { automatic, always, never };

// The widest lanes teskfake's and teskreal's pixels may take: the processor's widest, AVX2 at
// most, or the baseline instruction set's.
enum class lane_limit { widest, avx2, baseline };

struct drawing_settings {
    // 1 to most_threads: every frame cut into that many bands, whether or not it pays; 0: the
    // processor's cores that this process may run on (at most four), for frames that pay for them.
    int threads = 0;
    coverage_choice coverage = coverage_choice::automatic;
    lane_limit lanes = lane_limit::widest;
};

// The settings that the frames drawn from now on follow; until the first call, the defaults above.
void use_drawing_settings(const drawing_settings &settings);

}  // namespace raster
