// The window's software path: a frame through the palette and scaled into the window's
// picture, whole and in the part a spinning object changes, at the usual window sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "backend.h"
#include "window/scale.h"

namespace {

// args: window width, height, sharp (1) or smooth (0), and the changed part of the frame
// (0: the whole picture; 1: the middle 150 x 120 frame pixels, as a spinning torus changes).
void scale_into_window(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const pixel_filter filter = state.range(2) ? pixel_filter::sharp : pixel_filter::smooth;
    std::vector<unsigned char> frame(frame_bytes);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<unsigned char>(i * 7 % 251);
    std::vector<uint32_t> colours(256), picture(static_cast<size_t>(w) * h);
    for (uint32_t i = 0; i < 256; i++) colours[i] = i * 0x010203u;
    const std::vector<axis_tap> xs = axis_taps(frame_width, w, filter), ys = axis_taps(frame_height, h, filter);
    rectangle area{0, 0, w, h};
    if (state.range(3)) {
        output_span(xs, 85, 85 + 150 - 1, area.x, area.w);
        output_span(ys, 40, 40 + 120 - 1, area.y, area.h);
    }
    for (auto _ : state) {
        scale_frame(frame.data(), colours.data(), xs, ys, area, reinterpret_cast<unsigned char *>(picture.data()),
                    4 * w);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * area.w * area.h);
}

BENCHMARK(scale_into_window)
    ->ArgNames({"w", "h", "sharp", "part"})
    ->Args({960, 720, 1, 1})
    ->Args({960, 720, 1, 0})
    ->Args({960, 720, 0, 1})
    ->Args({1280, 960, 1, 1})
    ->Args({1440, 1080, 1, 1})
    ->Args({320, 240, 1, 0});

}  // namespace
