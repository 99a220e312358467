// The frame in half blocks: the layout in the terminal, the colours, and the bytes of a frame.
#include "terminal_picture.h"

#include <cstring>

#include "backend.h"
#include "dac.h"

namespace {

constexpr uint64_t unknown_cell = ~uint64_t{0};
constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};
constexpr const char upper_half[] = "\xE2\x96\x80";  // U+2580: the foreground colour above, the background below

int squared_distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

void xterm_rgb(int colour, int &r, int &g, int &b) {
    if (colour >= 232) {
        r = g = b = 8 + 10 * (colour - 232);
        return;
    }
    int c = colour - 16;
    r = cube_levels[c / 36];
    g = cube_levels[c / 6 % 6];
    b = cube_levels[c % 6];
}

// The colour of each palette index as the terminal gets it: 24-bit RGB, or an xterm colour.
void terminal_colours(const unsigned char *palette6, colour_depth depth, uint32_t *colours) {
    for (int i = 0; i < dac_entries; i++) {
        int r = expand6(palette6[3 * i]), g = expand6(palette6[3 * i + 1]), b = expand6(palette6[3 * i + 2]);
        colours[i] = depth == colour_depth::truecolor ? uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b)
                                                      : uint32_t(nearest_xterm_colour(r, g, b));
    }
}

void append_number(std::string &out, unsigned n) {
    char digits[12];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (k) out += digits[--k];
}

// "38;2;R;G;B" (foreground) or "48;5;N" (background) and the like.
void append_colour(std::string &out, bool foreground, uint32_t colour, colour_depth depth) {
    out += foreground ? "38;" : "48;";
    if (depth == colour_depth::xterm256) {
        out += "5;";
        append_number(out, colour);
        return;
    }
    out += "2;";
    append_number(out, colour >> 16 & 0xFF);
    out += ';';
    append_number(out, colour >> 8 & 0xFF);
    out += ';';
    append_number(out, colour & 0xFF);
}

}  // namespace

colour_depth terminal_colour_depth(const char *colorterm) {
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return colour_depth::truecolor;
    return colour_depth::xterm256;
}

int nearest_xterm_colour(int r, int g, int b) {
    int best = 16, best_distance = -1;
    for (int colour = 16; colour < 256; colour++) {
        int cr, cg, cb;
        xterm_rgb(colour, cr, cg, cb);
        int d = squared_distance(r, g, b, cr, cg, cb);
        if (best_distance < 0 || d < best_distance) {
            best = colour;
            best_distance = d;
        }
    }
    return best;
}

rectangle terminal_layout(int columns, int rows, int aspect_w, int aspect_h) {
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    rectangle area = letterbox(columns, 2 * rows, aspect_w, aspect_h);
    area.h &= ~1;
    if (area.h < 2) area.h = 2;
    area.y = (2 * rows - area.h) / 2 & ~1;
    return area;
}

terminal_picture lay_out_picture(int columns, int rows, int aspect_w, int aspect_h, colour_depth depth) {
    terminal_picture picture;
    picture.columns = columns;
    picture.rows = rows;
    picture.area = terminal_layout(columns, rows, aspect_w, aspect_h);
    picture.depth = depth;
    picture.shown.assign(static_cast<size_t>(picture.area.w) * (picture.area.h / 2), unknown_cell);
    return picture;
}

void draw_picture(terminal_picture &picture, const unsigned char *frame, const unsigned char *palette6,
                  std::string &out) {
    const rectangle &a = picture.area;
    if (picture.shown.empty()) return;
    if (picture.shown[0] == unknown_cell) out += "\x1b[0m\x1b[2J";
    uint32_t colours[dac_entries];
    terminal_colours(palette6, picture.depth, colours);

    // The frame row and column each pixel of the area shows: the one under its centre.
    std::vector<int> source_x(static_cast<size_t>(a.w));
    for (int x = 0; x < a.w; x++) source_x[x] = (2 * x + 1) * frame_width / (2 * a.w);
    auto source_y = [&](int y) { return (2 * y + 1) * frame_height / (2 * a.h); };

    // Where the cursor stands (-1: not known) and the colours in force (-1: not known).
    int cursor_row = -1, cursor_column = -1;
    int64_t foreground = -1, background = -1;
    const int cell_rows = a.h / 2;
    for (int row = 0; row < cell_rows; row++) {
        const unsigned char *upper = frame + source_y(2 * row) * frame_width;
        const unsigned char *lower = frame + source_y(2 * row + 1) * frame_width;
        uint64_t *shown = &picture.shown[static_cast<size_t>(row) * a.w];
        for (int x = 0; x < a.w; x++) {
            uint32_t top = colours[upper[source_x[x]]], bottom = colours[lower[source_x[x]]];
            uint64_t cell = uint64_t(top) << 32 | bottom;
            if (shown[x] == cell) continue;
            shown[x] = cell;
            const int screen_row = a.y / 2 + row, screen_column = a.x + x;
            if (screen_row != cursor_row || screen_column != cursor_column) {
                out += "\x1b[";
                append_number(out, static_cast<unsigned>(screen_row + 1));
                out += ';';
                append_number(out, static_cast<unsigned>(screen_column + 1));
                out += 'H';
            }
            // One colour: a space in the background colour; two: the upper half block.
            bool set_foreground = top != bottom && foreground != top;
            bool set_background = background != bottom;
            if (set_foreground || set_background) {
                out += "\x1b[";
                if (set_foreground) append_colour(out, true, top, picture.depth);
                if (set_foreground && set_background) out += ';';
                if (set_background) append_colour(out, false, bottom, picture.depth);
                out += 'm';
                if (set_foreground) foreground = top;
                background = bottom;
            }
            out += top == bottom ? " " : upper_half;
            cursor_row = screen_row;
            cursor_column = screen_column + 1;
        }
    }
}
