// The background picture (64000 palette indices) and the palette file (256 x RGB bytes),
// both headerless and read in one low-level read each.
#include <errno.h>  // program_invocation_short_name
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common.h"
#include "graphics.h"
#include "initcode.h"
#include "port/text_input.h"

namespace {

constexpr unsigned picture_bytes = 64000;  // 320 x 200, one palette index a pixel
constexpr unsigned palette_bytes = 768;    // 256 entries of red, green, blue

}  // namespace

void read_picture(unsigned char *pic) {
    // Linux has no text mode to leave: a plain read-only open is the binary one. A folder opens
    // on Linux and fails its read; a FIFO or a device, which could block or never end, is
    // refused as the same failed read without being opened.
    bool not_regular;
    int fd = open_regular_file(picfile, not_regular);
    if (fd < 0 && !not_regular) error("Error opening bckground picture\n");
    // A shorter file fills only the start of pic; the rest keeps what it held.
    if (fd < 0 || read(fd, pic, picture_bytes) < 0) {
        if (fd >= 0) close(fd);
        error("Picture Read Failed.\n");
    }
    close(fd);
}

void setup_palette() {
    // Zero-filled, so the entries that a short palette file does not cover are set black.
    unsigned char paleta[palette_bytes] = {};
    // As for the picture: a folder, a FIFO or a device is a read that failed.
    bool not_regular;
    int fd = open_regular_file(palfile, not_regular);
    if (fd < 0 && !not_regular) {
        closegraph();
        error("Error Opening Palette File\n");
    }
    if (fd < 0 || read(fd, paleta, palette_bytes) < 0) {
        if (fd >= 0) close(fd);
        closegraph();
        error("Palette Read Failed.\n");
    }
    close(fd);
    // Only the upper six bits of each 8-bit intensity reach the DAC.
    for (int l = 0; l < 256; l++) setrgbpalette(l, paleta[3 * l] / 4, paleta[3 * l + 1] / 4, paleta[3 * l + 2] / 4);
}

void say_if_palette_long() {
    // stat, not open: a FIFO is neither waited on nor read here, and setup_palette refuses it.
    struct stat st;
    if (stat(palfile, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= static_cast<off_t>(palette_bytes)) return;
    std::fprintf(stderr, "%s: %s: the palette file is %lld bytes long; only its first %u are used\n",
                 program_invocation_short_name, palfile, static_cast<long long>(st.st_size), palette_bytes);
}
