// The frame in half blocks: the layout in the terminal, the colours, and the bytes of a frame.
#include "terminal_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "backend.h"
#include "dac.h"

namespace {

constexpr uint64_t unknown_cell = ~uint64_t{0};
constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};
constexpr const char upper_half[] = "\xE2\x96\x80";  // U+2580: the foreground colour above, the background below

// A colour as light (linear RGB, 0 to 1) and as seen (OKLab).
struct light {
    double r, g, b;
};
struct seen {
    double L, a, b;
};

double linear_of(int c8) {
    double c = c8 / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

light light_of(int r, int g, int b) { return {linear_of(r), linear_of(g), linear_of(b)}; }

// OKLab, from linear sRGB (Ottosson's matrices).
seen seen_of(const light &c) {
    double l = std::cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
    double m = std::cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
    double s = std::cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double squared_distance(const seen &p, const seen &q) {
    return (p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

// The 24-bit colour of each palette index.
void terminal_colours(const unsigned char *palette6, uint32_t *colours) {
    for (int i = 0; i < dac_entries; i++) {
        int r = expand6(palette6[3 * i]), g = expand6(palette6[3 * i + 1]), b = expand6(palette6[3 * i + 2]);
        colours[i] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
}

// Each palette index's xterm mix, kept in the picture while the palette stays the same.
void update_mixes(terminal_picture &picture, const unsigned char *palette6) {
    if (picture.mixed_palette.size() == 3 * dac_entries &&
        std::memcmp(picture.mixed_palette.data(), palette6, 3 * dac_entries) == 0)
        return;
    picture.mixed_palette.assign(palette6, palette6 + 3 * dac_entries);
    picture.mixes.resize(dac_entries);
    for (int i = 0; i < dac_entries; i++)
        picture.mixes[i] = xterm_mix_for(expand6(palette6[3 * i]), expand6(palette6[3 * i + 1]),
                                         expand6(palette6[3 * i + 2]));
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

colour_depth terminal_colour_depth(const char *colorterm) {
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return colour_depth::truecolor;
    return colour_depth::xterm256;
}

// The xterm colours 16 to 255 as light and as seen, worked out once.
struct xterm_colours {
    light as_light[256];
    seen as_seen[256];
    xterm_colours() {
        for (int colour = 16; colour < 256; colour++) {
            int r, g, b;
            xterm_rgb(colour, r, g, b);
            as_light[colour] = light_of(r, g, b);
            as_seen[colour] = seen_of(as_light[colour]);
        }
    }
};
const xterm_colours &xterm() {
    static const xterm_colours table;
    return table;
}

int nearest_xterm_colour(int r, int g, int b) {
    const seen want = seen_of(light_of(r, g, b));
    int best = 16;
    double best_distance = -1;
    for (int colour = 16; colour < 256; colour++) {
        double d = squared_distance(want, xterm().as_seen[colour]);
        if (best_distance < 0 || d < best_distance) {
            best = colour;
            best_distance = d;
        }
    }
    return best;
}

xterm_mix xterm_mix_for(int r, int g, int b) {
    const light want_light = light_of(r, g, b);
    const seen want = seen_of(want_light);
    // The pairs among the colours nearest the one wanted: a mix of far-off colours is no better.
    constexpr int candidates = 32;
    int near[candidates];
    double near_distance[candidates];
    int found = 0;
    for (int colour = 16; colour < 256; colour++) {
        double d = squared_distance(want, xterm().as_seen[colour]);
        int at = found < candidates ? found++ : candidates;
        while (at > 0 && near_distance[at - 1] > d) {
            if (at < candidates) {
                near[at] = near[at - 1];
                near_distance[at] = near_distance[at - 1];
            }
            at--;
        }
        if (at < candidates) {
            near[at] = colour;
            near_distance[at] = d;
        }
    }
    // The first is the nearest (earlier colours first among equals, as nearest_xterm_colour
    // takes them): a colour alone, unless a mix comes nearer.
    xterm_mix best{static_cast<unsigned char>(near[0]), static_cast<unsigned char>(near[0]), 0};
    double best_error = near_distance[0];
    for (int i = 0; i < found; i++)
        for (int j = 0; j < found; j++) {
            if (i == j) continue;
            const light &p = xterm().as_light[near[i]], &q = xterm().as_light[near[j]];
            // The share of q, as light mixes, that comes nearest the wanted light, in sixteenths;
            // q is the lesser part, so each pair is tried once in each role.
            double dr = q.r - p.r, dg = q.g - p.g, db = q.b - p.b, length = dr * dr + dg * dg + db * db;
            double t = ((want_light.r - p.r) * dr + (want_light.g - p.g) * dg + (want_light.b - p.b) * db) / length;
            int share = static_cast<int>(std::lround(std::fmin(std::fmax(t, 0.0), 0.5) * 16));
            if (share == 0) continue;
            double u = share / 16.0;
            seen mixed = seen_of({p.r + u * dr, p.g + u * dg, p.b + u * db});
            // Light and dark of one hue side by side read as their mix; two hues read as a
            // pattern of both: only a difference of hue and colourfulness pays.
            const seen &sp = xterm().as_seen[near[i]], &sq = xterm().as_seen[near[j]];
            double hue_apart = (sp.a - sq.a) * (sp.a - sq.a) + (sp.b - sq.b) * (sp.b - sq.b);
            double error = squared_distance(want, mixed) + u * (1 - u) * hue_apart;
            if (error < best_error) {
                best_error = error;
                best = {static_cast<unsigned char>(near[i]), static_cast<unsigned char>(near[j]),
                        static_cast<unsigned char>(share)};
            }
        }
    return best;
}

int dithered_xterm_colour(const xterm_mix &mix, int x, int y) {
    // The 4 x 4 Bayer matrix: thresholds 0 to 15 spread so that every share lights an even pattern.
    static constexpr unsigned char bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return bayer[y & 3][x & 3] < mix.share ? mix.second : mix.first;
}

rectangle terminal_layout(int columns, int rows, int aspect_w, int aspect_h) {
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    // No wider than the frame: more cells show no more of it, and a huge terminal would be sent
    // megabytes a frame. The picture is centred in what is left.
    int used_columns = std::min(columns, frame_width);
    rectangle area = letterbox(used_columns, 2 * rows, aspect_w, aspect_h);
    area.x += (columns - used_columns) / 2;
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
    const bool xterm = picture.depth == colour_depth::xterm256;
    uint32_t colours[dac_entries];
    if (xterm)
        update_mixes(picture, palette6);
    else
        terminal_colours(palette6, colours);
    // The colour of a pixel of the area at (x, y) showing palette index i.
    auto colour_at = [&](unsigned char i, int x, int y) -> uint32_t {
        return xterm ? uint32_t(dithered_xterm_colour(picture.mixes[i], x, y)) : colours[i];
    };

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
            uint32_t top = colour_at(upper[source_x[x]], x, 2 * row),
                     bottom = colour_at(lower[source_x[x]], x, 2 * row + 1);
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
