// The fast paths that must not change a pixel: teskfake's and teskreal's pixels several lanes at
// a time against their phong one by one (every build of the lanes, on normals of every kind and
// on highlights at a hair from a whole number), and triangles drawn band by band against the
// whole walk.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bands.h"
#include "drawing_settings.h"
#include "initcode.h"
#include "normal_batch.h"
#include "normal_lanes.h"
#include "program.h"
#include "raster.h"
#include "raster_frame.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct normals {
    std::vector<double> x, y, z;
    void add(double a, double b, double c) {
        x.push_back(a);
        y.push_back(b);
        z.push_back(c);
    }
    int size() const { return static_cast<int>(x.size()); }
};

// Normals as spans carry them: near unit length and far from it, both signs, zeros and the
// values no mesh gives but a walk far off the screen could.
normals varied_normals() {
    normals n;
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> scale(-30, 30);
    for (int i = 0; i < 20000; i++) {
        double s = std::ldexp(1.0, i % 7 == 0 ? scale(random) * 30 : scale(random) / 10);
        n.add(unit(random) * s, unit(random) * s, unit(random) * s);
    }
    const double odd[] = {0, -0.0, 5e-324, 1e-310, -1e-310, 1e-200, 1e300, -1e300, nan, inf, -inf, 1, -1, 4};
    for (double a : odd)
        for (double b : odd)
            for (double c : odd) n.add(a, b, c);
    return n;
}

// Lamps: the usual unit ones and some no program gives, so that every saturation is met.
std::vector<std::array<double, 3>> lamps() {
    return {{0, 0, 1},  {0.6, 0, 0.8}, {-0.36, 0.48, 0.8}, {0.2, -0.9, -0.3873},
            {0, 0, -1}, {0, 0, 1000},  {1e6, 0, 0},        {nan, 0, 1}};
}

using teskfake_lanes = void (*)(const double *, const double *, const double *, int, const unsigned char *,
                                unsigned char *);
using teskreal_lanes = void (*)(const double *, const double *, const double *, int, const vertex &, unsigned char *,
                                uint64_t &);

// The builds of the lanes this processor can run, and the browser build's one lane.
struct lane_build {
    const char *name;
    teskfake_lanes fake;
    teskreal_lanes real;
};

std::vector<lane_build> builds() {
    std::vector<lane_build> b = {{"baseline", raster::baseline_lanes::teskfake, raster::baseline_lanes::teskreal},
                                 {"one lane", raster::one_lane::teskfake, raster::one_lane::teskreal}};
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        b.push_back({"avx2", raster::avx2_lanes::teskfake, raster::avx2_lanes::teskreal});
    if (__builtin_cpu_supports("avx512f"))
        b.push_back({"avx512", raster::avx512_lanes::teskfake, raster::avx512_lanes::teskreal});
#endif
    return b;
}

class lanes : public raster_frame {};

TEST_F(lanes, teskfake_gives_phong_s_colour_on_every_normal) {
    fill_varied(map1);
    const normals n = varied_normals();
    for (const lane_build &b : builds()) {
        SCOPED_TRACE(b.name);
        std::vector<unsigned char> out(static_cast<size_t>(n.size()));
        b.fake(n.x.data(), n.y.data(), n.z.data(), n.size(), map1.data(), out.data());
        for (int i = 0; i < n.size(); i++)
            ASSERT_EQ(out[i], teskfake::phong(n.x[i], n.y[i], n.z[i], nullptr))
                << "normal " << n.x[i] << ", " << n.y[i] << ", " << n.z[i];
    }
}

TEST_F(lanes, teskreal_gives_phong_s_colour_on_every_normal_and_lamp) {
    const normals n = varied_normals();
    for (const lane_build &b : builds()) {
        for (const auto &l : lamps()) {
            SCOPED_TRACE(testing::Message() << b.name << " lamp " << l[0] << ", " << l[1] << ", " << l[2]);
            vertex L = normal_corner(0, 0, l[0], l[1], l[2]);
            std::vector<unsigned char> out(static_cast<size_t>(n.size()));
            uint64_t fallbacks = 0;
            b.real(n.x.data(), n.y.data(), n.z.data(), n.size(), L, out.data(), fallbacks);
            for (int i = 0; i < n.size(); i++)
                ASSERT_EQ(out[i], teskreal::phong(n.x[i], n.y[i], n.z[i], &L))
                    << "normal " << n.x[i] << ", " << n.y[i] << ", " << n.z[i];
        }
    }
}

// Normals whose highlight puts col + 250 v^12 within 2^-30 of a whole number, where four
// multiplications in place of pow could truncate the other way. With the lamp at (0, 0, 1) and
// the normal (sqrt(1 - c^2), 0, c), v = 2 c^2 - 1; c is walked ulp by ulp around the value that
// makes the highlight exactly k. inside counts those so near that the lanes must take pow.
normals highlights_at_whole_numbers(const vertex &L, int &below, int &above, int &inside) {
    normals n;
    below = above = inside = 0;
    for (int k = 1; k <= 250; k++) {
        const double v = std::pow(static_cast<double>(k) / 250.0, 1.0 / 12);
        const uint64_t c = std::bit_cast<uint64_t>(std::sqrt((1 + v) / 2));
        for (int64_t step = -3000; step <= 3000; step++) {
            double cz = std::bit_cast<double>(c + static_cast<uint64_t>(step));
            double cx = std::sqrt(1 - cz * cz);
            // The highlight as phong computes it, to see how near the whole number it falls.
            double d = std::sqrt(cx * cx + cz * cz);
            double nz = cz / d, nx = cx / d;
            double nol = L.nx * nx + L.ny * 0.0 + L.nz * nz;
            double vorl = 2.0f * nol * nz - L.nz;
            if (!(nol > 0 && vorl > 0)) continue;
            if (vorl > 1) vorl = 1;
            double highlight = std::pow(vorl, 12.0) * 250.0f;
            double sum = static_cast<int16_t>(nol * 40.0f) + highlight;
            double off = sum - std::round(sum);
            if (std::fabs(off) > 0x1p-30) continue;
            (off < 0 ? below : above)++;
            // Well inside the bounds the lanes keep around the highlight (2^-40 of it, relative).
            if (std::fabs(off) < highlight * 0x1p-42) inside++;
            n.add(cx, 0, cz);
        }
    }
    // Padded to whole groups of lanes with normals that are not lit.
    while (n.size() % 4 != 0) n.add(0, 0, -1);
    return n;
}

TEST_F(lanes, teskreal_takes_pow_where_the_highlight_truncation_could_differ) {
    vertex L = normal_corner(0, 0, 0, 0, 1);
    int below, above, inside;
    const normals n = highlights_at_whole_numbers(L, below, above, inside);
    // Both sides of the whole numbers, many times over.
    ASSERT_GT(below, 100);
    ASSERT_GT(above, 100);
    ASSERT_GT(inside, 100);
    for (const lane_build &b : builds()) {
        SCOPED_TRACE(b.name);
        std::vector<unsigned char> out(static_cast<size_t>(n.size()));
        uint64_t fallbacks = 0;
        b.real(n.x.data(), n.y.data(), n.z.data(), n.size(), L, out.data(), fallbacks);
        for (int i = 0; i < n.size(); i++)
            ASSERT_EQ(out[i], teskreal::phong(n.x[i], n.y[i], n.z[i], &L)) << "normal " << n.x[i] << ", " << n.z[i];
        EXPECT_GE(fallbacks, static_cast<uint64_t>(inside));
    }
}

// Where the mirrored lamp comes out at 1 or above (capped at 1) the highlight is exactly 250,
// pow(1, 12) being 1: no pow is needed, though col + 250 is a whole number.
TEST_F(lanes, teskreal_needs_no_pow_at_the_brightest_spot) {
    normals n;
    for (int i = 0; i < 64; i++) n.add(0.001 * (i % 3), 0, 1 + 0.01 * i);
    vertex L = normal_corner(0, 0, 0, 0, 1);
    for (const lane_build &b : builds()) {
        std::vector<unsigned char> out(static_cast<size_t>(n.size()));
        uint64_t fallbacks = 0;
        b.real(n.x.data(), n.y.data(), n.z.data(), n.size(), L, out.data(), fallbacks);
        for (int i = 0; i < n.size(); i++) ASSERT_EQ(out[i], teskreal::phong(n.x[i], n.y[i], n.z[i], &L)) << b.name;
        EXPECT_EQ(fallbacks, 0u) << b.name;
    }
}

// The same bound leaves every ordinary pixel to the multiplications: in a spread of 100000
// normals of the lit half, pow is hardly ever needed.
TEST_F(lanes, teskreal_hardly_ever_needs_pow) {
    normals n;
    for (int i = 0; i < 100000; i++) {
        double a = i * 0.000061, b = i * 0.000113;
        n.add(0.6 * std::sin(a), 0.6 * std::cos(b), 0.5 + 0.3 * std::sin(a + b));
    }
    vertex L = normal_corner(0, 0, 0.36, 0.48, 0.8);
    for (const lane_build &b : builds()) {
        std::vector<unsigned char> out(static_cast<size_t>(n.size()));
        uint64_t fallbacks = 0;
        b.real(n.x.data(), n.y.data(), n.z.data(), n.size(), L, out.data(), fallbacks);
        EXPECT_LE(fallbacks, 5u) << b.name;
    }
}

// A flushed batch writes every gathered pixel where it was gathered, a later one over an earlier
// one at the same place, and nothing anywhere else (the lanes past the last pixel included).
TEST_F(lanes, a_flush_writes_each_pixel_where_it_was_gathered_the_later_last) {
    fill_varied(map1);
    const normals n = varied_normals();
    vertex L = normal_corner(0, 0, 0.36, 0.48, 0.8);
    constexpr int places = 13, untouched = 0xA5;
    const std::pair<const char *, std::function<unsigned char(int)>> rules[] = {
        {"teskfake", [&](int i) { return teskfake::phong(n.x[i], n.y[i], n.z[i], nullptr); }},
        {"teskreal", [&](int i) { return teskreal::phong(n.x[i], n.y[i], n.z[i], &L); }},
    };
    for (const auto &[name, phong] : rules) {
        for (int count : {1, 37, raster::normal_batch::capacity}) {
            SCOPED_TRACE(testing::Message() << name << ", " << count << " pixels");
            std::vector<unsigned char> bytes(2 * places, untouched);
            raster::normal_batch b;
            for (int i = 0; i < count; i++) {
                // Normals from all over the table, several to each place.
                const int k = (i * 997) % n.size();
                b.nx[i] = n.x[k], b.ny[i] = n.y[k], b.nz[i] = n.z[k];
                b.dest[i] = &bytes[i % places];
            }
            b.n = count;
            if (std::string(name) == "teskfake")
                raster::flush_teskfake(b, map1.data());
            else
                raster::flush_teskreal(b, L);
            EXPECT_EQ(b.n, 0);
            for (int p = 0; p < 2 * places; p++) {
                int last = -1;
                for (int i = p; i < count && p < places; i += places) last = i;
                const int expected = last < 0 ? untouched : phong((last * 997) % n.size());
                EXPECT_EQ(bytes[p], expected) << "place " << p;
            }
        }
    }
}

// Triangles drawn band by band, however the rows are cut, give the frame the whole walk gives.
class bands : public raster_frame {};

using draw_fn = std::function<void(vertex *, vertex *, vertex *, raster::band)>;

TEST_F(bands, cut_anywhere_give_the_frame_of_the_whole_walk) {
    fill_varied(map1);
    fill(map2, [](int i, int j) { return static_cast<unsigned char>((i * 3 + j * 5) % 40); });
    vertex lamp = normal_corner(0, 0, 0.36, 0.48, 0.8);
    struct program_case {
        const char *name;
        pixel_rule rule;
        draw_fn draw;
    };
    const program_case programs[] = {
        {"tesk_env", pixel_rule::tesk_env,
         [](vertex *a, vertex *b, vertex *c, raster::band r) { tesk_env::triangle(a, b, c, r); }},
        {"teskenv2", pixel_rule::teskenv2,
         [](vertex *a, vertex *b, vertex *c, raster::band r) { teskenv2::triangle(a, b, c, r); }},
        {"teskfake", pixel_rule::teskfake,
         [&](vertex *a, vertex *b, vertex *c, raster::band r) { teskfake::triangle(a, b, c, &lamp, r); }},
        {"teskreal", pixel_rule::teskreal,
         [&](vertex *a, vertex *b, vertex *c, raster::band r) { teskreal::triangle(a, b, c, &lamp, r); }},
    };
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> near(-60, 380), far(-3000000, 3000000), row(-50, 250);
    std::uniform_real_distribution<double> component(-1, 1);
    std::vector<std::array<vertex, 3>> triangles;
    for (int t = 0; t < 300; t++) {
        std::array<vertex, 3> c;
        for (vertex &v : c) {
            bool out = t % 10 == 0;
            v = normal_corner(out ? far(random) : near(random), out ? far(random) : row(random), component(random),
                              component(random), component(random));
            v.nx2 = component(random), v.ny2 = component(random), v.nz2 = component(random);
        }
        triangles.push_back(c);
    }
    // Last in the list, so drawn first nearest first: a triangle wider than the screen over rows
    // 44 to 156, behind which the triangles there are hidden whole and crossed unwalked.
    std::array<vertex, 3> wide = {normal_corner(-400, 20, 0.1, 0.2, 0.9), normal_corner(-400, 180, 0.3, -0.2, 0.9),
                                  normal_corner(2000, 100, -0.2, 0.1, 0.95)};
    for (vertex &v : wide) v.nx2 = v.nx, v.ny2 = v.ny, v.nz2 = v.nz;
    triangles.push_back(wide);
    const std::vector<std::vector<raster::band>> cuts = {
        {{1, 200}},
        {{1, 100}, {100, 200}},
        {{1, 2}, {2, 3}, {3, 77}, {77, 150}, {150, 199}, {199, 200}},
        {{-50, 60}, {60, 130}, {130, 1000}},  // bands reaching past the screen draw only its rows
    };
    for (const auto &[name, rule, draw] : programs) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> whole;
        for (const auto &cut : cuts) {
            clear();
            // Band by band, every triangle in each, as the drawing threads go.
            for (const raster::band &b : cut)
                for (auto c : triangles) draw(&c[0], &c[1], &c[2], b);
            if (whole.empty())
                whole = screen;
            else
                EXPECT_EQ(screen, whole) << cut.size() << " bands";
        }
        // Drawn nearest first, each pixel by the first triangle to reach it that no nearer one
        // took, the frame is the same, however the rows are cut.
        for (const auto &cut : cuts) {
            clear();
            static raster::row_coverage taken[200];
            std::memset(taken, 0, sizeof taken);
            for (raster::band b : cut) {
                b.covered = taken;
                for (size_t t = triangles.size(); t-- > 0;) {
                    auto c = triangles[t];
                    draw(&c[0], &c[1], &c[2], b);
                }
            }
            EXPECT_EQ(screen, whole) << cut.size() << " bands, nearest first";
        }
        // The same triangles as a draw list, corners shared in one vertex array: drawn as the
        // program draws a frame, in bands on several threads (from the corners' records) where the
        // test runs with TESK_THREADS above 1, and nearest first with TESK_COVERAGE=on.
        {
            std::vector<vertex> corners;
            for (const auto &c : triangles) corners.insert(corners.end(), c.begin(), c.end());
            std::vector<face> faces;
            for (size_t t = 0; t < triangles.size(); t++)
                faces.push_back({&corners[3 * t], &corners[3 * t + 1], &corners[3 * t + 2]});
            std::vector<sort_face> list;
            for (face &f : faces) list.push_back({&f, 0});
            list.push_back({nullptr, 0});
            raster::use_drawing_settings(read_drawing_settings());
            for (int frame = 0; frame < 3; frame++) {
                clear();
                draw_list(rule, list.data(), &lamp);
                EXPECT_EQ(screen, whole) << "the draw list, frame " << frame;
            }
        }
        // A band alone writes its own rows and nothing else: threads drawing side by side never
        // touch each other's bytes.
        for (const raster::band &b : cuts[2]) {
            clear();
            for (auto c : triangles) draw(&c[0], &c[1], &c[2], b);
            for (int i = 0; i < static_cast<int>(screen.size()); i++) {
                const int y = i / 320;
                if (y >= b.top && y < b.bottom && i < 64000)
                    ASSERT_EQ(screen[i], whole[i]) << "row " << y << " of band " << b.top << " to " << b.bottom;
                else
                    ASSERT_EQ(screen[i], unwritten) << "byte " << i << " outside band " << b.top << " to " << b.bottom;
            }
        }
    }
}

// How deep a draw list lies, which decides whether a frame is drawn nearest first: the
// triangles' area on the screen over the box around them all.
TEST(overdraw, is_the_triangles_area_on_the_screen_over_their_box) {
    struct triangle_case {
        const char *what;
        std::vector<std::array<int32_t, 6>> corners;  // x, y of each corner
        int64_t percent;
    };
    constexpr int32_t far = 2000000000;
    const triangle_case cases[] = {
        {"no triangle", {}, 0},
        {"half its box", {{10, 10, 110, 10, 10, 110}}, 50},
        {"two halves of one box", {{10, 10, 110, 10, 10, 110}, {110, 10, 110, 110, 10, 110}}, 100},
        {"four times over the same place",
         {{10, 10, 110, 10, 10, 110},
          {110, 10, 110, 110, 10, 110},
          {10, 10, 110, 10, 110, 110},
          {10, 10, 110, 110, 10, 110}},
         200},
        {"two far apart, each half its box", {{10, 10, 20, 10, 10, 20}, {300, 180, 310, 180, 310, 190}}, 0},
        // Reaching far off the screen, it counts the part of its box on the screen, and the cross
        // product of its sides, beyond 64 bits, does no harm.
        {"from far off to the screen's corners", {{-far, -far, far, -far, far, far}}, 100},
        {"wholly off the screen", {{-500, 10, -400, 10, -400, 90}}, 0},
    };
    for (const triangle_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::array<vertex, 3>> corners;
        for (const auto &t : c.corners)
            corners.push_back({normal_corner(t[0], t[1], 0, 0, 1), normal_corner(t[2], t[3], 0, 0, 1),
                               normal_corner(t[4], t[5], 0, 0, 1)});
        std::vector<face> faces;
        for (auto &t : corners) faces.push_back(face{&t[0], &t[1], &t[2]});
        std::vector<sort_face> list;
        for (face &f : faces) list.push_back(sort_face{&f, 0});
        list.push_back(sort_face{nullptr, 0});
        EXPECT_EQ(raster::overdraw_percent(list.data()), c.percent);
    }
}

}  // namespace
