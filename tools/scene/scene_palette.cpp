// The built-in palettes and palette files.
#include "scene_palette.h"

#include <algorithm>
#include <cmath>

#include "indexed_png.h"
#include "scene_files.h"
#include "scene_named.h"

namespace {

// Channels stay fractional through the mixing; rounding and clamping happen once, when put stores
// the colour as bytes.
struct colour {
    double r, g, b;
};

colour mix(colour a, colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A ramp in three stops. The programs' diffuse shading stays below index 40 and only the
// highlight climbs above it, so the body colour is reached at 40 and the rest of the ramp
// runs on to the highlight.
struct ramp {
    std::string name;
    colour unlit, body, highlight;
    colour background_dark, background_light;
};

// Built on the first call and kept until the program ends, so a pointer to one of its ramps stays
// valid after the lookup.
const std::vector<ramp> &ramps() {
    static const std::vector<ramp> table = {
        {"gold", {10, 5, 0}, {196, 134, 24}, {255, 250, 220}, {6, 10, 40}, {44, 64, 128}},
        {"chrome", {6, 8, 12}, {128, 140, 164}, {255, 255, 255}, {36, 14, 20}, {160, 86, 62}},
        {"copper", {12, 3, 1}, {184, 82, 40}, {255, 224, 196}, {2, 26, 30}, {36, 110, 108}},
        {"jade", {0, 10, 5}, {40, 150, 92}, {232, 255, 236}, {28, 8, 34}, {104, 52, 116}},
        {"ruby", {14, 0, 3}, {186, 18, 48}, {255, 222, 230}, {18, 22, 26}, {96, 106, 116}},
    };
    return table;
}

// Clamping comes before the cast, so an out-of-range value saturates instead of wrapping: 260
// gives 255, -3 gives 0.
unsigned char byte_of(double v) { return static_cast<unsigned char>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

// Entry i takes bytes 3i to 3i + 2, so i must lie in 0 to 255; it is not checked here.
void put(palette &p, int i, colour c) {
    p[3 * i] = byte_of(c.r);
    p[3 * i + 1] = byte_of(c.g);
    p[3 * i + 2] = byte_of(c.b);
}

}  // namespace

const std::vector<std::string> &builtin_palette_names() {
    static const std::vector<std::string> names = names_of(ramps());
    return names;
}

bool builtin_palette(const std::string &name, palette &out) {
    const ramp *r = find_named(ramps(), name);
    if (!r) return false;
    const int body_at = 40;
    for (int i = 0; i < shading_entries; i++) {
        colour c;
        // Both halves meet at the body colour: i = 40 gives t = 1 here. The exponents below 1 make
        // each half climb fastest at its start: i = 10 gives t of about 0.41, not 0.25.
        if (i <= body_at)
            c = mix(r->unlit, r->body, std::pow(double(i) / body_at, 0.65));
        else
            c = mix(r->body, r->highlight, std::pow(double(i - body_at) / (shading_entries - 1 - body_at), 0.7));
        put(out, i, c);
    }
    // Dividing by one less than the count puts both end shades in exactly: t runs 0, 0.25, 0.5,
    // 0.75, 1. For gold, entry 253 is the midpoint, 25, 37, 84.
    for (int k = 0; k < spare_entries; k++)
        put(out, first_spare_entry + k, mix(r->background_dark, r->background_light, double(k) / (spare_entries - 1)));
    return true;
}

bool read_palette_file(const std::string &path, palette &out, std::string &why) {
    std::string bytes;
    if (!read_file_start(path, out.size(), false, bytes, why)) return false;
    // Checked before the copy, so a failed read leaves the caller's palette as it was.
    if (bytes.size() != out.size()) {
        why = "holds " + std::to_string(bytes.size()) + " bytes, a palette needs 768";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

// Dividing by 4 drops the low two bits, so bytes 196 to 199 all become 49 and show alike.
std::array<unsigned char, 3> shown_colour(const palette &p, int i) {
    return {expand6(p[3 * i] / 4), expand6(p[3 * i + 1] / 4), expand6(p[3 * i + 2] / 4)};
}
