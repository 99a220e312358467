// The terminal picture as a PNG, for the README: a captured frame laid out in COLUMNS x ROWS cells
// as the terminal backend lays it out, each cell half drawn as a square of SIDE pixels, in 24-bit
// colour and in the xterm colours the backend takes without COLORTERM.
//   terminal_picture_png FRAME.png COLUMNS ROWS SIDE OUT-24BIT.png OUT-XTERM.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "indexed_png.h"
#include "terminal/terminal_picture.h"

namespace {

bool write_rgb(const std::string &path, const std::vector<unsigned char> &rgb, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s FRAME.png COLUMNS ROWS SIDE OUT-24BIT.png OUT-XTERM.png\n", argv[0]);
        return 2;
    }
    indexed_image frame;
    std::string why;
    if (!read_indexed_png(argv[1], frame, &why) || frame.width != 320 || frame.height != 200) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why.empty() ? "not a 320 x 200 frame" : why.c_str());
        return 1;
    }
    const int columns = std::atoi(argv[2]), rows = std::atoi(argv[3]), side = std::atoi(argv[4]);
    if (columns < 1 || rows < 1 || side < 1 || columns > 1000 || rows > 1000 || side > 16) {
        std::fprintf(stderr, "COLUMNS and ROWS from 1 to 1000, SIDE from 1 to 16\n");
        return 2;
    }
    const rectangle area = terminal_layout(columns, rows, 4, 3);
    std::vector<xterm_mix> mixes(256);
    for (int i = 0; i < 256; i++)
        mixes[i] = xterm_mix_for(frame.palette[3 * i], frame.palette[3 * i + 1], frame.palette[3 * i + 2]);
    const int width = area.w * side, height = area.h * side;
    std::vector<unsigned char> full(static_cast<size_t>(width) * height * 3), xterm(full.size());
    for (int y = 0; y < area.h; y++)
        for (int x = 0; x < area.w; x++) {
            // The frame pixel under the centre, as the backend takes it.
            int fx = (2 * x + 1) * 320 / (2 * area.w), fy = (2 * y + 1) * 200 / (2 * area.h);
            int index = frame.pixels[static_cast<size_t>(fy) * 320 + fx];
            int mixed[3];
            xterm_rgb(dithered_xterm_colour(mixes[index], x, y), mixed[0], mixed[1], mixed[2]);
            for (int dy = 0; dy < side; dy++)
                for (int dx = 0; dx < side; dx++) {
                    size_t at = 3 * ((static_cast<size_t>(y) * side + dy) * width + static_cast<size_t>(x) * side + dx);
                    for (int c = 0; c < 3; c++) {
                        full[at + c] = frame.palette[3 * index + c];
                        xterm[at + c] = static_cast<unsigned char>(mixed[c]);
                    }
                }
        }
    return write_rgb(argv[5], full, width, height) && write_rgb(argv[6], xterm, width, height) ? 0 : 1;
}
