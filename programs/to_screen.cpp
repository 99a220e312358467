// to_screen: the frame just drawn shown in video memory, and the next one begun from the background.
#include <cstring>

#include "bands.h"
#include "common.h"
#include "program.h"
#include "vga.h"

namespace {
constexpr int frame_bytes = 64000;
}  // namespace

void to_screen() {
    // The three buffers never overlap, so two block copies do what a loop over the bytes would,
    // and so does any cut of them into rows: a frame drawn in bands is copied by the threads that
    // drew its rows.
    unsigned char *shown = MK_FP(0xA000, 0);
    if (raster::copy_in_bands(shown, screen2, screen3)) return;
    std::memcpy(shown, screen2, frame_bytes);
    std::memcpy(screen2, screen3, frame_bytes);
}
