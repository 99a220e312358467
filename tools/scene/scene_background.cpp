// Built-in backgrounds: gradients, a checkerboard, stars and a floor grid in the spare entries.
#include "scene_background.h"

#include <cmath>
#include <cstdint>

#include "scene_named.h"

namespace {

// The screen is shown 4:3, so a row is 1.2 times as tall as a column is wide.
const double row_height = 1.2;

// A shade from 0 (darkest spare entry) to 4 (lightest), ordered-dithered to an entry.
unsigned char shade(double level, int x, int y) {
    int l = static_cast<int>(std::floor(level + bayer_threshold(x, y)));
    l = l < 0 ? 0 : (l > spare_entries - 1 ? spare_entries - 1 : l);
    return static_cast<unsigned char>(first_spare_entry + l);
}

template <typename F>
picture paint(F level_at) {
    picture p(picture_bytes);
    for (int y = 0; y < picture_height; y++)
        for (int x = 0; x < picture_width; x++) p[y * picture_width + x] = shade(level_at(x, y), x, y);
    return p;
}

picture gradient() {
    return paint([](int, int y) { return 0.2 + 3.0 * y / (picture_height - 1); });
}

picture radial() {
    return paint([](int x, int y) {
        double dx = (x - 159.5) / 160.0, dy = (y - 99.5) * row_height / 160.0;
        return 3.6 * (1 - std::sqrt(dx * dx + dy * dy) / 1.25);
    });
}

picture checker() {
    // Squares of 20 columns, which is 16 2/3 rows on the 4:3 screen.
    return paint([](int x, int y) {
        int cx = x / 20, cy = static_cast<int>(y * row_height / 20);
        return (cx + cy) % 2 ? 1.0 : 2.0;
    });
}

picture plain() {
    return paint([](int, int) { return 1.0; });
}

picture stars() {
    picture p = paint([](int, int y) { return 0.6 * y / (picture_height - 1); });
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int k = 0; k < 260; k++) {
        int x = static_cast<int>(next() % picture_width), y = static_cast<int>(next() % picture_height);
        int bright = static_cast<int>(next() % 3) + 2;
        p[y * picture_width + x] = static_cast<unsigned char>(first_spare_entry + bright);
        if (bright == 4 && next() % 4 == 0) {  // a few large ones, a small cross
            if (x > 0) p[y * picture_width + x - 1] = first_spare_entry + 2;
            if (x < picture_width - 1) p[y * picture_width + x + 1] = first_spare_entry + 2;
            if (y > 0) p[(y - 1) * picture_width + x] = first_spare_entry + 2;
            if (y < picture_height - 1) p[(y + 1) * picture_width + x] = first_spare_entry + 2;
        }
    }
    return p;
}

// A sky over a floor of lines running to a vanishing point on the horizon; far off, where
// the lines would crowd into noise, the floor fades into a haze.
picture grid() {
    const int horizon = 120;
    return paint([&](int x, int y) {
        if (y < horizon) return 0.3 + 3.2 * y / horizon;
        double depth = 40.0 / (y - horizon + 4);  // distance into the floor, 10 at the horizon
        if (depth > 3) return 1.6 - 0.1 * (10 - depth);
        double across = (x - 159.5) * depth / 40.0;
        double fx = std::fabs(across - std::round(across));
        double fz = std::fabs(2 * depth - std::round(2 * depth));
        bool line = fx < 0.04 * (1 + depth) || fz < 0.1 * (1 + depth / 2);
        return line ? 4.0 : 0.4;
    });
}

struct named_background {
    std::string name;
    picture (*draw)();
};

const std::vector<named_background> &table() {
    static const std::vector<named_background> backgrounds = {{"gradient", gradient}, {"radial", radial},
                                                              {"checker", checker},   {"stars", stars},
                                                              {"grid", grid},         {"plain", plain}};
    return backgrounds;
}

}  // namespace

const std::vector<std::string> &builtin_background_names() {
    static const std::vector<std::string> names = names_of(table());
    return names;
}

bool builtin_background(const std::string &name, picture &out) {
    const named_background *b = find_named(table(), name);
    if (b) out = b->draw();
    return b;
}
