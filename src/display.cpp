// The two frame buffers, graphics start-up, the copy to video memory and the lamp marker.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "graphics.h"
#include "keyboard.h"
#include "vga.h"

unsigned char *screen2;
unsigned char *screen3;

namespace {
constexpr int frame_bytes = 64000;
constexpr unsigned char marker_colour = 250;
}  // namespace

void init_gfx() {
    int gmode = 0;
    int gdriver = installuserdriver("svga256", nullptr);
    initgraph(&gdriver, &gmode, "");
    int errorcode = graphresult();
    if (errorcode != 0) {
        std::printf("Graphics error: %s\n", grapherrormsg(errorcode));
        std::printf("Press any key to halt:");
        std::fflush(stdout);
        getch();
        std::exit(1);
    }
}

bool (*to_screen_in_bands)(unsigned char *, unsigned char *, const unsigned char *) = nullptr;

void to_screen() {
    // Shows the frame just drawn and starts the next from the background. The three buffers never
    // overlap, so two block copies do what a loop over the bytes would, and so does any cut of
    // them into rows.
    unsigned char *shown = MK_FP(0xA000, 0);
    if (to_screen_in_bands && to_screen_in_bands(shown, screen2, screen3)) return;
    std::memcpy(shown, screen2, frame_bytes);
    std::memcpy(screen2, screen3, frame_bytes);
}

void draw_light(vertex lamp) {
    to_2d(&lamp);
    // The lamp stays 300 units from the origin, so the cross always lies well inside the frame.
    assert(lamp.drawx >= 5 && lamp.drawx <= 314 && lamp.drawy >= 5 && lamp.drawy <= 194);
    for (int16_t a = -5; a <= 5; a++) screen2[(lamp.drawy + a) * 320 + lamp.drawx] = marker_colour;
    for (int16_t a = -5; a <= 5; a++) screen2[lamp.drawy * 320 + lamp.drawx + a] = marker_colour;
}
