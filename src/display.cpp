// The two frame buffers, graphics start-up and the lamp marker.
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "graphics.h"
#include "keyboard.h"

unsigned char *screen2;
unsigned char *screen3;

namespace {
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

void draw_light(vertex lamp) {
    to_2d(&lamp);
    // The lamp stays 300 units from the origin, so the cross always lies well inside the frame.
    assert(lamp.drawx >= 5 && lamp.drawx <= 314 && lamp.drawy >= 5 && lamp.drawy <= 194);
    for (int16_t a = -5; a <= 5; a++) screen2[(lamp.drawy + a) * 320 + lamp.drawx] = marker_colour;
    for (int16_t a = -5; a <= 5; a++) screen2[lamp.drawy * 320 + lamp.drawx + a] = marker_colour;
}
