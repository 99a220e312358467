// A small program on the platform layer, for the platform's tests: the programs' graphics
// start-up and their frame loop (retrace wait, copy to video memory, one key a frame) over a
// known pattern and palette, printing every key it reads.
//
// Frame k (from 1) holds probe_index(x, y, k) at pixel (x, y); with --still every frame holds
// frame 0's pattern. The palette is probe_palette(0) until the key "p" sets probe_palette(1).
// Output: "key N" for every key code read in the loop, "frames N" and the frame-rate report when
// "a" ends it, then "final N" for the code of the last key wait, after closegraph.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "common.h"
#include "graphics.h"
#include "keyboard.h"
#include "probe_pattern.h"
#include "vga.h"

namespace {

void set_palette(int which) {
    for (int i = 0; i < 256; i++) {
        probe_colour c = probe_palette(which, i);
        setrgbpalette(i, c.r, c.g, c.b);
    }
}

}  // namespace

int main(int argc, char **argv) {
    bool still = argc > 1 && std::strcmp(argv[1], "--still") == 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the tests follow the keys as they are read
    static unsigned char frame[probe_width * probe_height];

    init_gfx();  // the programs' own start-up: a display that cannot open ends the probe as it ends them
    set_palette(0);
    int32_t cstart = clock_ms();
    long frames = 0;
    for (;;) {
        int k = still ? 0 : static_cast<int>(frames + 1);
        for (int y = 0; y < probe_height; y++)
            for (int x = 0; x < probe_width; x++) frame[y * probe_width + x] = probe_index(x, y, k);

        while ((inportb(vga_status_port) & vga_retrace_bit) == 0) {
        }
        while ((inportb(vga_status_port) & vga_retrace_bit) != 0) {
        }
        std::memcpy(MK_FP(0xA000, 0), frame, sizeof frame);
        frames++;

        if (kbhit()) {
            int c = getch();
            std::printf("key %d\n", c);
            if (c == 'a') break;
            if (c == 'p') set_palette(1);
        }
    }
    int32_t cend = clock_ms();
    closegraph();
    std::printf("frames %ld\n", frames);
    std::printf("Average frames per second: %f\n", cend > cstart ? frames / ((cend - cstart) / 1000.0) : 0.0);
    std::fflush(stdout);
    std::printf("final %d\n", getch());
    std::fflush(stdout);
    return graphics_exit_status();
}
