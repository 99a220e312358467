// The pixel inspector's story of one pixel: the values the rule's walk carried there and what the
// rule made of them, step by step as the rule colours the pixel.
#include "probe.h"

#include <cmath>
#include <cstdint>

#include "initcode.h"
#include "port/numeric.h"
#include "port/portable_math.h"
#include "raster.h"
#include "spans.h"

namespace raster {

namespace {

// The entry of a map a pair of carried coordinates reads: map_byte's index.
int32_t map_entry(double r, double c) { return static_cast<uint16_t>(trunc_mod65536(r) * 256 + trunc_mod65536(c)); }

// The entry wraps at 16 bits as a whole, so a column past 255 runs on into the next row: row 2,
// column 256 reads entry 768, the start of row 3.
void tesk_env_story(const double (&q)[2], pixel_story &s) {
    s.add("map_row", q[0]);
    s.add("map_column", q[1]);
    const int32_t entry = map_entry(q[0], q[1]);
    s.add_whole("map_entry", entry);
    s.add_whole("index", env_map[entry]);
}

void teskenv2_story(const double (&q)[5], pixel_story &s) {
    s.add("map_row", q[0]);
    s.add("map_column", q[1]);
    s.add("map2_row", q[2]);
    s.add("map2_column", q[3]);
    s.add("normal2_z", q[4]);
    // Facing away from the lamp: colour 0, neither map read.
    if (q[4] <= 0) {
        s.add_whole("index", 0);
        return;
    }
    const int32_t entry = map_entry(q[0], q[1]), entry2 = map_entry(q[2], q[3]);
    // Added in 32 bits, since two bytes can reach 510: 200 + 100 stays 300 here and is then capped
    // to 250, where a byte would wrap to 44.
    const uint32_t sum = uint32_t{env_map[entry]} + env_map2[entry2];
    s.add_whole("map_entry", entry);
    s.add_whole("map_byte", env_map[entry]);
    s.add_whole("map2_entry", entry2);
    s.add_whole("map2_byte", env_map2[entry2]);
    s.add_whole("sum", sum);
    s.add_whole("index", sum < 250 ? sum : 250);
}

// The carried normal and its renormalised form, as both normal rules begin.
void unit_normal(const double (&q)[3], double (&n)[3], pixel_story &s) {
    s.add("normal_x", q[0]);
    s.add("normal_y", q[1]);
    s.add("normal_z", q[2]);
    const double d = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    s.add("length", d);
    n[0] = q[0];
    n[1] = q[1];
    n[2] = q[2];
    // Dividing a zero normal by its length would give NaN; left as it is, its z of 0 fails
    // teskfake's z > 0 test and the index is 0.
    if (d != 0) {
        n[0] /= d;
        n[1] /= d;
        n[2] /= d;
    }
    s.add("unit_x", n[0]);
    s.add("unit_y", n[1]);
    s.add("unit_z", n[2]);
}

void teskfake_story(const double (&q)[3], pixel_story &s) {
    double n[3];
    unit_normal(q, n, s);
    const int16_t x = saturate_to_int16(map_coordinate(n[0]));
    const int16_t y = saturate_to_int16(map_coordinate(n[1]));
    s.add_whole("map_row", x);
    s.add_whole("map_column", y);
    if (n[2] > 0) {
        // Row 127 and column 255 make entry 127 * 256 + 255 = 32767; the row and column are told
        // even for a normal facing away, the entry only for a lit one.
        const int32_t entry = static_cast<uint16_t>(x * 256 + y);
        s.add_whole("map_entry", entry);
        s.add_whole("index", env_map[entry]);
    } else {
        s.add_whole("index", 0);
    }
}

// Takes the steps of teskreal_pixel in normal_lanes.cpp, but calls pow for every highlight instead
// of bounding it, so a change to the colouring must be made in both.
void teskreal_story(const double (&q)[3], const vertex &L, pixel_story &s) {
    double n[3];
    unit_normal(q, n, s);
    const double nol = L.nx * n[0] + L.ny * n[1] + L.nz * n[2];
    double vorl = 2.0f * nol * n[2] - L.nz;
    if (vorl > 1) vorl = 1;
    s.add("lamp_dot", nol);
    s.add("reflection", vorl);
    int16_t col = 0;
    if (nol > 0) {
        // The diffuse part is cut to a whole number before the highlight is added, so their
        // fractions never combine: a lamp_dot of 0.99 gives 39.6, kept as 39, and a highlight
        // worth 0.5 then leaves 39, not 40.
        col = saturate_to_int16(col + nol * 40.0f);
        s.add_whole("diffuse", col);
        if (vorl > 0) {
            const double vorl1 = portable::pow(vorl, 12.0);
            s.add("highlight", vorl1);
            col = saturate_to_int16(col + vorl1 * 250.0f);
        }
    }
    s.add_whole("index", col >= 250 ? 250 : col);
}

}  // namespace

// The list must end with an entry whose address is null, where carried_at stops. Values are
// appended to the story, so pass a fresh one; the longest, teskreal's, adds at most 12.
int32_t inspect_faces(pixel_rule rule, const sort_face *faces, const vertex &L, int32_t x, int32_t y,
                      pixel_story &story) {
    switch (rule) {
    case pixel_rule::tesk_env: {
        double q[2];
        const int32_t entry = tesk_env::carried_at(faces, x, y, q);
        if (entry >= 0) tesk_env_story(q, story);
        return entry;
    }
    case pixel_rule::teskenv2: {
        double q[5];
        const int32_t entry = teskenv2::carried_at(faces, x, y, q);
        if (entry >= 0) teskenv2_story(q, story);
        return entry;
    }
    case pixel_rule::teskfake: {
        double q[3];
        const int32_t entry = teskfake::carried_at(faces, x, y, q);
        if (entry >= 0) teskfake_story(q, story);
        return entry;
    }
    case pixel_rule::teskreal: {
        double q[3];
        const int32_t entry = teskreal::carried_at(faces, x, y, q);
        if (entry >= 0) teskreal_story(q, L, story);
        return entry;
    }
    }
    // A rule outside the four cases answers like a pixel no triangle draws.
    return -1;
}

}  // namespace raster
