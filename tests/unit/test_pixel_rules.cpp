// The four pixel rules: tesk_env's map lookup, teskenv2's sum of two maps, and the phongs of
// teskfake and teskreal, alone and through their triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "initcode.h"
#include "raster.h"
#include "raster_frame.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using corners = std::array<vertex, 3>;

// The pixels of most triangles drawn here: rows 20 .. 119, a vertical left edge at x = 20
// and the middle corner at (120, 70), carrying the values of top, middle and bottom.
corners sample_triangle(vertex top, vertex middle, vertex bottom) {
    top.drawx = 20, top.drawy = 20;
    middle.drawx = 120, middle.drawy = 70;
    bottom.drawx = 20, bottom.drawy = 120;
    return {top, middle, bottom};
}

corners sample_triangle(const vertex &values) { return sample_triangle(values, values, values); }

class pixel_rules : public raster_frame {
protected:
    // Every written pixel, and at least one was written.
    std::vector<unsigned char> written_pixels() const {
        std::vector<unsigned char> out;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++)
                if (written(x, y)) out.push_back(at(x, y));
        EXPECT_FALSE(out.empty()) << "nothing drawn";
        return out;
    }
    void expect_filled_with(unsigned char colour) const {
        for (unsigned char p : written_pixels()) ASSERT_EQ(p, colour);
    }
    // The map filled with 200 except the one entry that should be read, which holds 99.
    static void mark_entry(std::vector<unsigned char> &map, int row, int col) {
        std::fill(map.begin(), map.end(), 200);
        map[row * 256 + col] = 99;
    }
};

TEST_F(pixel_rules, tesk_env_reads_the_entry_of_its_map_coordinates_wrapping_modulo_65536) {
    struct wrap_case {
        double row, col;
        int entry_row, entry_col;
    };
    const wrap_case cases[] = {
        {127.5, 127.5, 127, 127},  // the normal (0, 0)
        {10.5, 256.5, 11, 0},      // column 256 is column 0 of the next row
        {10.5, -1.5, 9, 255},      // column -1 is column 255 of the row before
        {10.5, -0.5, 10, 0},       // truncated toward zero
        {256.5, 3.5, 0, 3},        // row 256 is row 0
        {-1.5, 3.5, 255, 3},       // row -1 is row 255
        {3 * 65536.0 + 40.5, 7.5, 40, 7},
        {-100 * 65536.0 - 1.5, 3.5, 255, 3},              // far below 0, in both 32 and 16 bits
        {10.5, 1000 * 65536.0 + 300.5, 11, 44},           // a column far beyond 255 carries into the row
        {(1 << 29) + 129.5, -(1 << 29) - 2.5, 128, 254},  // near the largest values taken unchecked
    };
    for (const wrap_case &t : cases) {
        SCOPED_TRACE(testing::Message() << "map coordinates " << t.row << ", " << t.col);
        clear();
        mark_entry(map1, t.entry_row, t.entry_col);
        corners c = sample_triangle(map_corner(0, 0, t.row, t.col));
        tesk_env::triangle(&c[0], &c[1], &c[2]);
        expect_filled_with(99);
    }
}

// A corner for teskenv2 with both pairs of map coordinates and nz2.
vertex dual_corner(double row, double col, double row2, double col2, double nz2) {
    vertex v = map_corner(0, 0, row, col);
    v.nx2 = component_for(row2);
    v.ny2 = component_for(col2);
    v.nz2 = nz2;
    return v;
}

TEST_F(pixel_rules, teskenv2_adds_its_two_map_bytes_capped_at_250_where_nz2_is_above_0) {
    struct sum_case {
        unsigned char first, second;
        double nz2;
        unsigned char colour;
    };
    const sum_case cases[] = {
        {100, 20, 0.5, 120},  {240, 30, 0.5, 250}, {200, 49, 0.5, 249}, {201, 50, 0.5, 250},
        {255, 255, 0.5, 250}, {200, 49, 0.0, 0},   {200, 49, -0.5, 0},
    };
    for (const sum_case &t : cases) {
        SCOPED_TRACE(testing::Message() << int(t.first) << " + " << int(t.second) << ", nz2 " << t.nz2);
        clear();
        // Each byte sits only at its own map's entry: reading either map at the other's
        // coordinates gives 0.
        std::fill(map1.begin(), map1.end(), 0);
        std::fill(map2.begin(), map2.end(), 0);
        map1[127 * 256 + 127] = t.first;
        map2[40 * 256 + 60] = t.second;
        corners c = sample_triangle(dual_corner(127.5, 127.5, 40.5, 60.5, t.nz2));
        teskenv2::triangle(&c[0], &c[1], &c[2]);
        expect_filled_with(t.colour);
    }
}

TEST_F(pixel_rules, teskenv2_carries_each_coordinate_pair_into_its_own_map) {
    // One pair stays on entry (127, 127) of its map, which holds 100 there and 0 elsewhere; the
    // other pair's column coordinate is x + 0.5 at every pixel, read from a map holding
    // column / 2. Either way round a pixel at column x is 100 + x / 2.
    for (bool second_varies : {true, false}) {
        SCOPED_TRACE(second_varies ? "second pair varies" : "first pair varies");
        clear();
        std::vector<unsigned char> &fixed_map = second_varies ? map1 : map2;
        std::vector<unsigned char> &varying_map = second_varies ? map2 : map1;
        std::fill(fixed_map.begin(), fixed_map.end(), 0);
        fixed_map[127 * 256 + 127] = 100;
        fill(varying_map, [](int, int j) { return static_cast<unsigned char>(j / 2); });
        auto corner = [&](double col) {
            return second_varies ? dual_corner(127.5, 127.5, 60.5, col, 1) : dual_corner(60.5, col, 127.5, 127.5, 1);
        };
        corners c = sample_triangle(corner(20.5), corner(120.5), corner(20.5));
        teskenv2::triangle(&c[0], &c[1], &c[2]);
        for (int x = 20; x < 120; x++) ASSERT_EQ(at(x, 70), 100 + x / 2) << "column " << x;
    }
}

TEST_F(pixel_rules, carried_z_not_above_0_gives_colour_0) {
    // Left corners carry z = -1, the middle corner +1: on row 70 z is -1 + (x - 20) / 50,
    // negative left of column 70 and positive right of it.
    struct z_case {
        const char *name;
        void (*draw)(corners &c, vertex *L);
        unsigned char lit;
    };
    const z_case cases[] = {
        {"teskenv2", [](corners &c, vertex *) { teskenv2::triangle(&c[0], &c[1], &c[2]); }, 199},
        {"teskfake", [](corners &c, vertex *L) { teskfake::triangle(&c[0], &c[1], &c[2], L); }, 99},
        {"teskreal", [](corners &c, vertex *L) { teskreal::triangle(&c[0], &c[1], &c[2], L); }, 250},
    };
    vertex lamp = normal_corner(0, 0, 0, 0, 1);
    for (const z_case &t : cases) {
        SCOPED_TRACE(t.name);
        clear();
        mark_entry(map1, 127, 127);
        std::fill(map2.begin(), map2.end(), 100);
        auto corner = [](double z) {
            vertex v = dual_corner(127.5, 127.5, 127.5, 127.5, z);
            v.nz = z;
            return v;
        };
        corners c = sample_triangle(corner(-1), corner(1), corner(-1));
        t.draw(c, &lamp);
        for (int x = 21; x < 68; x++) ASSERT_EQ(at(x, 70), 0) << "column " << x;
        for (int x = 72; x < 120; x++) ASSERT_EQ(at(x, 70), t.lit) << "column " << x;
    }
}

TEST_F(pixel_rules, teskfake_phong_renormalises_then_reads_env_map) {
    struct phong_case {
        double Nx, Ny, Nz;
        int entry_row, entry_col;  // -1: colour 0
    };
    const phong_case cases[] = {
        {0, 0, 1, 127, 127},       {0, 0, 0.001, 127, 127},
        {0.5, 0, 0.5, 217, 127},    // 127.5 + 127.5 x 0.7071 = 217.66
        {0, -0.28, 0.96, 127, 91},  // 127.5 - 35.7
        {0.6, 0, 0, -1, -1},        // z = 0: not lit, wherever x and y point
        {0.6, 0.3, -0.2, -1, -1},  {0, 0, 0, -1, -1},
        {nan, 0, 1, -1, -1},       {1e300, 1e300, 1e300, -1, -1},  // the length overflows: every component becomes 0
    };
    vertex lamp = normal_corner(0, 0, 0, 0, 1);
    for (const phong_case &t : cases) {
        SCOPED_TRACE(testing::Message() << "normal " << t.Nx << ", " << t.Ny << ", " << t.Nz);
        if (t.entry_row < 0) {
            std::fill(map1.begin(), map1.end(), 200);
            EXPECT_EQ(teskfake::phong(t.Nx, t.Ny, t.Nz, &lamp), 0);
        } else {
            mark_entry(map1, t.entry_row, t.entry_col);
            EXPECT_EQ(teskfake::phong(t.Nx, t.Ny, t.Nz, &lamp), 99);
        }
    }
}

TEST_F(pixel_rules, teskfake_uses_only_the_direction_of_the_carried_normal) {
    fill_varied(map1);
    vertex lamp = normal_corner(0, 0, 0, 0, 1);
    auto draw = [&](double scale) {
        corners c = {normal_corner(30, 12, 0.3 * scale, -0.5 * scale, 0.81 * scale),
                     normal_corner(250, 77, -0.6 * scale, 0.1 * scale, 0.79 * scale),
                     normal_corner(90, 180, 0.2 * scale, 0.7 * scale, 0.68 * scale)};
        clear();
        teskfake::triangle(&c[0], &c[1], &c[2], &lamp);
        return screen;
    };
    const std::vector<unsigned char> unit = draw(1);
    EXPECT_EQ(draw(2), unit);
    EXPECT_GT(std::count_if(unit.begin(), unit.end(), [](unsigned char p) { return p != unwritten && p != 0; }), 1000);
}

TEST_F(pixel_rules, teskreal_phong_adds_diffuse_and_highlight_capped_at_250) {
    struct phong_case {
        double Nx, Ny, Nz, Lx, Ly, Lz;
        unsigned char colour;
    };
    const phong_case cases[] = {
        {0, 0, 1, 0, 0, 1, 250},               // 40 + 250, capped
        {0, 0, 1, 0.6, 0, 0.8, 49},            // 32 + 17.18
        {0.6, 0, 0.8, 0, 0, 1, 32},            // highlight far below 1
        {0, 0.28, 0.96, 0, 0, 1, 70},          // 38 + 32.29
        {0, 0, 1, 0.243104916, 0, 0.97, 211},  // 38.8 truncated to 38 before 173.46 is added
        {0, 0.6, 0.8, 0, 0.6, 0.8, 57},        // 40 + 17.18
        {1, 0, 0, 0.6, 0, 0.8, 24},            // mirrored lamp points away: diffuse only
        {0, 0, 2, 0, 0, 1, 250},               // only the direction counts
        {0, 0, 2, 0.6, 0, 0.8, 49},
        {0, 0, -1, 0, 0, 1, 0},  // facing away from the lamp
        {0.8, 0, -0.6, 0.6, 0, 0.8, 0},
        {1, 0, 0, 0, 0, -1, 0},  // side on to a lamp behind: the mirrored lamp is no highlight
        {0, 0, 0, 0, 0, 1, 0},
        {nan, 0, 1, 0, 0, 1, 0},
        {0, 0, 1, 0, 0, 1000, 250},  // a lamp far from unit length still stays within 250
    };
    for (const phong_case &t : cases) {
        SCOPED_TRACE(testing::Message() << "normal " << t.Nx << ", " << t.Ny << ", " << t.Nz << " lamp " << t.Lx << ", "
                                        << t.Ly << ", " << t.Lz);
        vertex lamp = normal_corner(0, 0, t.Lx, t.Ly, t.Lz);
        EXPECT_EQ(teskreal::phong(t.Nx, t.Ny, t.Nz, &lamp), t.colour);
    }
}

TEST_F(pixel_rules, teskreal_lights_every_pixel_with_the_lamp_it_is_given) {
    vertex lamp = normal_corner(0, 0, 0.6, 0, 0.8);
    corners c = sample_triangle(normal_corner(0, 0, 0, 0, 1));
    teskreal::triangle(&c[0], &c[1], &c[2], &lamp);
    expect_filled_with(49);

    clear();
    // From the highlight direction, halfway between lamp and eye, to a normal facing away.
    c = {normal_corner(30, 12, 0.316227766, 0, 0.948683298), normal_corner(250, 77, -0.9, 0, -0.2),
         normal_corner(90, 180, 0, 0.5, 0.8)};
    teskreal::triangle(&c[0], &c[1], &c[2], &lamp);
    std::vector<unsigned char> pixels = written_pixels();
    EXPECT_EQ(*std::max_element(pixels.begin(), pixels.end()), 250);
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), 0), 0);
}

}  // namespace
