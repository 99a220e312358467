// The triangle walk all four programs share, seen through tesk_env's triangle: which rows and
// columns a triangle covers, the values a span starts from, corner order and far-off corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "initcode.h"
#include "raster.h"
#include "raster_frame.h"

namespace {

using corners = std::array<vertex, 3>;

void draw(corners c) { tesk_env::triangle(&c[0], &c[1], &c[2]); }

corners at_pixels(std::array<std::pair<int32_t, int32_t>, 3> xy) {
    corners c;
    for (int i = 0; i < 3; i++) c[i] = map_corner(xy[i].first, xy[i].second, 127.5, 127.5);
    return c;
}

// The six orders in which a face can list the same three corners.
std::vector<corners> orders(corners c) {
    std::array<int, 3> k{0, 1, 2};
    std::vector<corners> all;
    do all.push_back({c[k[0]], c[k[1]], c[k[2]]});
    while (std::next_permutation(k.begin(), k.end()));
    return all;
}

bool nowhere(int, int) { return false; }

struct region_case {
    const char *name;
    std::array<std::pair<int32_t, int32_t>, 3> corners;
    bool (*inside)(int x, int y);
};

const region_case region_cases[] = {
    // Left edge x = 20, hypotenuse from (60, 10) down to (20, 50): the right end column and
    // the bottom row stay empty.
    {"flat top",
     {{{20, 10}, {60, 10}, {20, 50}}},
     [](int x, int y) { return y >= 10 && y < 50 && x >= 20 && x < 60 - (y - 10); }},
    {"flat bottom",
     {{{20, 10}, {20, 50}, {60, 50}}},
     [](int x, int y) { return y >= 10 && y < 50 && x >= 20 && x < 20 + (y - 10); }},
    {"corners on rows 40 and 41",
     {{{10, 40}, {30, 40}, {20, 41}}},
     [](int x, int y) { return y == 40 && x >= 10 && x < 30; }},
    {"covering the screen",
     {{{-100, -100}, {1000, -100}, {-100, 1000}}},
     [](int x, int y) { return x >= 1 && y >= 1; }},
    {"corners on one row", {{{10, 10}, {50, 10}, {90, 10}}}, nowhere},
    {"corners on one line", {{{10, 10}, {15, 15}, {20, 20}}}, nowhere},
    {"two coincident top corners", {{{10, 10}, {10, 10}, {30, 40}}}, nowhere},
};

// The walk written out plainly, one addition at a time (below).
void reference_triangle(std::vector<unsigned char> &out, vertex *P1, vertex *P2, vertex *P3);

class walk : public raster_frame {
protected:
    // Each triangle, drawn alone on a cleared frame, gives the frame of the reference walk.
    void expect_reference_frames(std::span<const corners> cases) {
        for (corners c : cases) {
            clear();
            std::vector<unsigned char> expected = screen;
            corners r = c;
            reference_triangle(expected, &r[0], &r[1], &r[2]);
            draw(c);
            EXPECT_EQ(screen, expected) << "corners (" << c[0].drawx << ", " << c[0].drawy << ") ...";
        }
    }
};

TEST_F(walk, covers_its_rows_and_columns_in_any_corner_order) {
    for (const region_case &t : region_cases) {
        for (const corners &c : orders(at_pixels(t.corners))) {
            SCOPED_TRACE(t.name);
            clear();
            draw(c);
            expect_written_exactly(t.inside);
        }
    }
}

TEST_F(walk, gives_the_same_pixels_in_any_corner_order) {
    fill_varied(map1);
    const corners c = {map_corner(30, 12, 40.2, 200.7), map_corner(250, 77, 180.9, 15.3),
                       map_corner(90, 180, 230.1, 120.6)};
    draw(c);
    const std::vector<unsigned char> first = screen;
    for (const corners &o : orders(c)) {
        clear();
        draw(o);
        EXPECT_EQ(screen, first);
    }
}

// Map columns read back as the pixel's value.
class span : public raster_frame {
protected:
    void SetUp() override {
        raster_frame::SetUp();
        fill(map1, [](int, int j) { return static_cast<unsigned char>(j); });
    }
};

TEST_F(span, starts_at_the_truncated_left_end_with_its_unrounded_values) {
    // On row 41 the long side stands at x = 10 + 0.9 with column coordinate 100.5, the short
    // side at P2, x = 20; the column coordinate grows by 2 a pixel.
    draw({map_corner(10, 40, 127.5, 100.5), map_corner(20, 41, 127.5, 118.7), map_corner(19, 50, 127.5, 100.5)});
    EXPECT_FALSE(written(9, 41));
    for (int x = 10; x < 20; x++) EXPECT_EQ(at(x, 41), 100 + 2 * (x - 10)) << "column " << x;
    EXPECT_FALSE(written(20, 41));
}

TEST_F(span, left_of_the_screen_advances_once_per_column_without_writing) {
    // Row 50 runs from x = -5 (column coordinate 31.875) with 1.275 a pixel: column 1 is six
    // increments on, 39.525.
    draw({map_corner(-5, 40, 127.5, 31.875), map_corner(95, 50, 127.5, 159.375), map_corner(-5, 60, 127.5, 31.875)});
    EXPECT_FALSE(written(0, 50));
    EXPECT_EQ(at(1, 50), 39);
    // Columns -5 .. -1 would land at the end of the row above.
    for (int x = 315; x < 320; x++) EXPECT_FALSE(written(x, 49)) << "column " << x;
}

// A second walk, written as plainly as the rules read: every row and every column stepped one
// addition at a time, nothing jumped or clamped. A span carries its values by copy, so a row
// off the screen changes nothing and is passed over whole.
void reference_line(std::vector<unsigned char> &out, double xl, double nxl, double nyl, double xp, int32_t y,
                    double dnx, double dny) {
    if (y <= 0 || y >= 200) return;
    int32_t x1 = static_cast<int32_t>(xl);
    int32_t x2 = static_cast<int32_t>(xp);
    while (x1 < x2) {
        if (x1 > 0 && x1 < 320)
            out[y * 320 + x1] =
                env_map[static_cast<uint16_t>(static_cast<int64_t>(nxl) * 256 + static_cast<int64_t>(nyl))];
        nxl += dnx;
        nyl += dny;
        x1 += 1;
    }
}

void reference_triangle(std::vector<unsigned char> &out, vertex *P1, vertex *P2, vertex *P3) {
    if (P1->drawy > P2->drawy) std::swap(P1, P2);
    if (P1->drawy > P3->drawy) std::swap(P1, P3);
    if (P2->drawy > P3->drawy) std::swap(P2, P3);
    double P1nx = P1->nx * 127.5 + 127.5, P1ny = P1->ny * 127.5 + 127.5;
    double P2nx = P2->nx * 127.5 + 127.5, P2ny = P2->ny * 127.5 + 127.5;
    double P3nx = P3->nx * 127.5 + 127.5, P3ny = P3->ny * 127.5 + 127.5;
    int32_t dy12 = P2->drawy - P1->drawy, dy13 = P3->drawy - P1->drawy, dy23 = P3->drawy - P2->drawy;
    if (dy13 == 0) return;
    double dx12 = 0, dnx12 = 0, dny12 = 0, dx23 = 0, dnx23 = 0, dny23 = 0;
    if (dy12 > 0) {
        dx12 = static_cast<double>(P2->drawx - P1->drawx) / dy12;
        dnx12 = (P2nx - P1nx) / dy12;
        dny12 = (P2ny - P1ny) / dy12;
    }
    double dx13 = static_cast<double>(P3->drawx - P1->drawx) / dy13;
    double dnx13 = (P3nx - P1nx) / dy13;
    double dny13 = (P3ny - P1ny) / dy13;
    if (dy23 > 0) {
        dx23 = static_cast<double>(P3->drawx - P2->drawx) / dy23;
        dnx23 = (P3nx - P2nx) / dy23;
        dny23 = (P3ny - P2ny) / dy23;
    }
    double p4x = P1->drawx + dy12 * dx13;
    double p4nx = P1nx + dy12 * dnx13;
    double p4ny = P1ny + dy12 * dny13;
    double dx = p4x - P2->drawx;
    if (dx == 0) return;
    double dnx = (p4nx - P2nx) / dx;
    double dny = (p4ny - P2ny) / dx;

    double xl = P1->drawx, nxl = P1nx, nyl = P1ny, xp = P1->drawx, nxp = P1nx, nyp = P1ny;
    double dxl = dx12, dnxl = dnx12, dnyl = dny12;
    int32_t yline = P1->drawy;
    auto rows_to = [&](int32_t end) {
        while (yline < end) {
            if (xl < xp)
                reference_line(out, xl, nxl, nyl, xp, yline, dnx, dny);
            else
                reference_line(out, xp, nxp, nyp, xl, yline, dnx, dny);
            xl += dxl, nxl += dnxl, nyl += dnyl;
            xp += dx13, nxp += dnx13, nyp += dny13;
            yline += 1;
        }
    };
    rows_to(P2->drawy);
    xl = P2->drawx, nxl = P2nx, nyl = P2ny;
    dxl = dx23, dnxl = dnx23, dnyl = dny23;
    rows_to(P3->drawy);
}

TEST_F(walk, matches_a_plain_walk_within_the_guard_band) {
    fill_varied(map1);
    // Corners up to 16384 pixels off the screen, carrying map coordinates far outside the map
    // so that the index wraps and every rounding shows.
    const corners cases[] = {
        {map_corner(-16000, -16000, -150.3, 90.1), map_corner(16300, 120, 200.7, -40.2),
         map_corner(150, 16150, -30.9, 170.4)},
        {map_corner(16700, -16384, 20000.5, -7.25), map_corner(-16384, 16583, -9000.1, 300.3),
         map_corner(16703, 16583, 17.7, 31000.9)},
        {map_corner(-16000, 98, 5.5, 250.5), map_corner(16500, 101, 90.1, -20.2), map_corner(-15000, 103, 250.2, 3.3)},
        // Flat top whose second corner is on the left: its spans start on the short side.
        {map_corner(400, -30, 255.5, 100.1), map_corner(-50, -30, 0.5, 0.5), map_corner(160, 250, 30.3, 255.9)},
        {map_corner(3, 5, 12.1, 250.6), map_corner(250, 77, 130.4, 2.2), map_corner(31, 190, 254.9, 128.8)},
    };
    expect_reference_frames(cases);
}

// Far beyond the guard band the long runs off the screen are crossed whole, and still every
// pixel is the step-by-step walk's: the run's additions are not approximated by a product.
TEST_F(walk, matches_a_plain_walk_far_off_the_screen) {
    fill_varied(map1);
    const corners cases[] = {
        // Edges of slope 1/3 a row from 40000 columns left: the pixels there are the ones whose
        // map coordinates a multiplication would round to the other side of a whole number.
        {map_corner(-40002, 0, 127.3, 20.1), map_corner(300, 120, 200.7, 240.2),
         map_corner(-40002, 120030, 31.9, 170.4)},
        {map_corner(-40002, -3, 0.5, 1.0 / 3), map_corner(310, 60, 255.5, 255.9), map_corner(-300000, 190, 250.2, 3.3)},
        // A corner just in front of the eye throws a corner a million pixels out.
        {map_corner(-1000000, -1000000, -150.3, 90.1), map_corner(250, 30, 200.7, -40.2),
         map_corner(120, 180, -30.9, 170.4)},
        {map_corner(100, -2000000, 17.25, 250.5), map_corner(-700000, 150, 90.1, -20.2),
         map_corner(200, 199, 250.2, 3.3)},
    };
    expect_reference_frames(cases);

    // A flat top from 40001 columns left whose column coordinate grows by a hair less than 1/3 a
    // pixel from 35: the 40002 additions to column 1 reach 13369.000000006, where 40002 times
    // the increment is 13368.999999999996, one map column short.
    clear();
    corners flat = {map_corner(-40001, 10, 127.5, 35), map_corner(299, 10, 127.5, 35),
                    map_corner(-40001, 13, 127.5, 35)};
    flat[1].ny = 104.63398692810455;
    draw(flat);
    EXPECT_EQ(at(1, 10), map1[(127 * 256 + 13369) % 65536]);
}

// Corners far beyond the guard band are drawn in bounded time: the rows and columns off the
// screen are jumped, and nothing outside the frame is touched.
TEST_F(walk, far_corners_draw_only_inside_the_frame) {
    struct far_case {
        corners c;
        bool (*inside)(int x, int y);
    };
    const far_case cases[] = {
        {at_pixels({{{-1000000000, -1000000000}, {1000000000, 100}, {-1000000000, 1000000000}}}),
         [](int x, int y) { return x >= 1 && y >= 1; }},
        // Row and column differences beyond 32 bits.
        {at_pixels({{{-2000000000, -2000000000}, {2000000000, 100}, {-2000000000, 2000000000}}}),
         [](int x, int y) { return x >= 1 && y >= 1; }},
        {at_pixels({{{-1000000000, -1000000000}, {-999999000, -1000000000}, {-1000000000, -999999000}}}), nowhere},
        {at_pixels({{{1000000000, 1000000000}, {1000000500, 1000000000}, {1000000000, 1000000700}}}), nowhere},
    };
    for (const far_case &t : cases) {
        clear();
        draw(t.c);
        expect_written_exactly(t.inside);
    }
    // A band crossing the screen from far above to far below, about columns 125 to 174.
    clear();
    draw(at_pixels({{{100, -1000000000}, {200, -1000000000}, {150, 1000000000}}}));
    for (int y = 1; y < 200; y++) {
        EXPECT_TRUE(written(150, y) && written(127, y) && written(172, y)) << "row " << y;
        EXPECT_FALSE(written(122, y) || written(177, y)) << "row " << y;
    }
}

// Where the steps are whole numbers a jump is exact, so the screen shows whether it landed on
// the right column and row.
TEST_F(walk, far_jumps_land_on_the_values_of_the_step_by_step_walk) {
    fill(map1, [](int, int j) { return static_cast<unsigned char>(j); });
    // Spans from x = -1e9 whose column coordinate is x + 0.5 all along: the jump to column 0
    // lands on 0.5, and the map column read at column x is x modulo 256.
    draw({map_corner(-1000000000, -1000000000, 127.5, -999999999.5), map_corner(1000, 100, 127.5, 1000.5),
          map_corner(-1000000000, 1000000000, 127.5, -999999999.5)});
    for (int x = 1; x < 320; x++) ASSERT_EQ(at(x, 150), x % 256) << "column " << x;

    // A long edge from 1e9 rows above, one column and one map column a row: on row y it stands
    // at x = y + 100 with column coordinate y + 0.5, constant along the row.
    clear();
    draw({map_corner(-999999900, -1000000000, 127.5, -999999999.5),
          map_corner(2000000000, -1000000000, 127.5, -999999999.5),
          map_corner(1000000100, 1000000000, 127.5, 1000000000.5)});
    for (int y = 1; y < 200; y++)
        for (int x = 1; x < 320; x++) {
            if (x < y + 100)
                ASSERT_FALSE(written(x, y)) << "pixel (" << x << ", " << y << ")";
            else
                ASSERT_EQ(at(x, y), y) << "pixel (" << x << ", " << y << ")";
        }
}

}  // namespace
