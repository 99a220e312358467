// The background picture (64000 palette indices) and the palette file (256 x RGB bytes),
// both headerless and read in one low-level read each.
#include <fcntl.h>
#include <unistd.h>

#include "common.h"
#include "graphics.h"
#include "initcode.h"

namespace {

constexpr unsigned picture_bytes = 64000;  // 320 x 200, one palette index a pixel
constexpr unsigned palette_bytes = 768;    // 256 entries of red, green, blue

}  // namespace

void read_picture(unsigned char *pic) {
    // Linux has no text mode to leave: a plain read-only open is the binary one.
    int fd = open(picfile, O_RDONLY);
    if (fd < 0) error("Error opening bckground picture\n");
    // A shorter file fills only the start of pic; the rest keeps what it held. A folder opens
    // on Linux, and its read is the failure reported here.
    if (read(fd, pic, picture_bytes) < 0) error("Picture Read Failed.\n");
    close(fd);
}

void setup_palette() {
    // Zero-filled, so the entries that a short palette file does not cover are set black.
    unsigned char paleta[palette_bytes] = {};
    int fd = open(palfile, O_RDONLY);
    if (fd < 0) {
        closegraph();
        error("Error Opening Palette File\n");
    }
    if (read(fd, paleta, palette_bytes) < 0) {
        closegraph();
        error("Palette Read Failed.\n");
    }
    close(fd);
    // Only the upper six bits of each 8-bit intensity reach the DAC.
    for (int l = 0; l < 256; l++) setrgbpalette(l, paleta[3 * l] / 4, paleta[3 * l + 1] / 4, paleta[3 * l + 2] / 4);
}
