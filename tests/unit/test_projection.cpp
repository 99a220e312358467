// Perspective projection, the back-face test with its depth key, and the depth order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "common.h"

namespace {

// Value-initialising with vertex{} zeroes the fields a test does not set, so no leftover value can
// sway a result.
vertex at(double x, double y, double z) {
    vertex v{};
    v.x = x, v.y = y, v.z = z;
    return v;
}

// Sets the image directly instead of going through to_2d, so a visibility test can choose exact
// pixels; z comes along because the depth key is made from it.
vertex screen(int32_t x, int32_t y, double z = 0) {
    vertex v = at(0, 0, z);
    v.drawx = x, v.drawy = y;
    return v;
}

TEST(To2d, ProjectsAndTruncatesTowardZeroAfterTheOffset) {
    struct row {
        double x, y, z;
        int32_t drawx, drawy;
    } cases[] = {
        {0, 0, 0, 159, 99},       {130, -130, 0, 189, 69},
        {100, 0, 200, 179, 99},   {-10, 0, 0, 156, 99},  // -2.31 + 159 = 156.69
        {-1000, 0, 0, -71, 99},                          // -71.77 truncates toward zero
        {0, -1000, 0, 159, -131},                        // -131.77
    };
    // The rows follow drawx = 300 * x / (z + 1300) + 159, and drawy likewise with y and 99: x =
    // 130 at z = 0 gives 30 + 159 = 189, and x = 100 at z = 200 gives 20 + 159 = 179. The order of
    // offset and cut shows at x = -10: cutting -2.31 first would give -2 + 159 = 157, not 156.
    for (const row &c : cases) {
        vertex v = at(c.x, c.y, c.z);
        to_2d(&v);
        EXPECT_EQ(v.drawx, c.drawx) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(v.drawy, c.drawy) << c.x << "," << c.y << "," << c.z;
    }
}

TEST(To2d, NoImageAtOrBehindTheEyeOrBeyondTheThirtyTwoBitScreen) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The divisor z + 1300 is zero at -1300 and negative at -1400. At -1299.999 it is 0.001, so x
    // = 1e9 lands near 3e14, far outside 32 bits. NaN compares false with any bound, so a check
    // that merely rejects values too small or too large would let it through to the conversion.
    vertex cases[] = {at(0, 0, -1300), at(10, 10, -1400), at(1e9, 0, -1299.999),
                      at(1e300, 0, 0), at(nan, 0, 0),     at(0, 0, nan)};
    for (vertex &v : cases) {
        to_2d(&v);
        EXPECT_EQ(v.drawx, unprojected);
        EXPECT_EQ(v.drawy, unprojected);
    }
    // The divisor is 0.5 here, so the image offset is 300 * 1 / 0.5 = 600.
    vertex near_eye = at(1, 1, -1299.5);  // just in front: a large but honest image
    to_2d(&near_eye);
    EXPECT_EQ(near_eye.drawx, 159 + 600);
}

// An image anywhere in the 32-bit range is kept, up to its ends; only the pair that marks a
// vertex without an image is given up.
TEST(To2d, KeepsEveryImageWithinTheThirtyTwoBitRange) {
    struct row {
        double x, y;  // at z = -1000 the image is (x + 159, y + 99)
        int32_t drawx, drawy;
    } cases[] = {
        {1500000000.0, -1800000000.0, 1500000159, -1799999901},
        {2147483647.0 - 159 + 0.9, 0, INT32_MAX, 99},
        {-2147483648.0 - 159 - 0.9, 0, INT32_MIN, 99},
        {0, -2147483648.0 - 99, 159, INT32_MIN},
    };
    for (const row &c : cases) {
        // The fractions in the rows probe the ends of the range: 2147483647.9 still truncates to
        // INT32_MAX and -2147483648.9 to INT32_MIN, so a bound that compares the untruncated value
        // with the integer limits would wrongly refuse both.
        vertex v = at(c.x, c.y, -1000);
        to_2d(&v);
        EXPECT_EQ(v.drawx, c.drawx) << c.x << "," << c.y;
        EXPECT_EQ(v.drawy, c.drawy) << c.x << "," << c.y;
        EXPECT_TRUE(has_image(v));
    }
    // Adding 159 gives exactly 2147483648, one more than INT32_MAX and so the first value refused
    // on that side.
    vertex beyond = at(2147483648.0 - 159, 0, -1000);
    to_2d(&beyond);
    EXPECT_FALSE(has_image(beyond));
    // Both coordinates come out as INT32_MIN, the pair that stands for no image. The rows above
    // with INT32_MIN in one coordinate do keep theirs, so has_image has to look at both.
    vertex corner = at(-2147483648.0 - 159, -2147483648.0 - 99, -1000);
    to_2d(&corner);
    EXPECT_FALSE(has_image(corner));
}

TEST(TestVisibility, KeepsCounterClockwiseFacesWithTheirDepthKey) {
    vertex v[3] = {screen(159, 99, 0.5), screen(159, 101, 0.25), screen(161, 99, -2.0)};
    face faces[2] = {{&v[0], &v[2], &v[1]},   // Nz = -4: clockwise, left out
                     {&v[0], &v[1], &v[2]}};  // Nz = 4: drawn
    sort_face list[3];
    list[1].address = faces;  // must be overwritten by the terminator
    ASSERT_EQ(test_visibility(faces, list, 2), 1);
    EXPECT_EQ(list[0].address, &faces[1]);
    // Rounding down would give -2 here; the key is cut toward zero.
    EXPECT_EQ(list[0].distance, -1);  // trunc(0.5 + 0.25 - 2.0) = trunc(-1.25)
    EXPECT_EQ(list[1].address, nullptr);
}

TEST(TestVisibility, LeavesOutDegenerateFacesAndFacesWithoutAnImage) {
    // A repeated point and three points on a line both give Nz = 0, so a face needs a strictly
    // positive Nz to be kept.
    vertex same[3] = {screen(10, 10), screen(10, 10), screen(10, 10)};
    vertex line[3] = {screen(10, 10), screen(15, 15), screen(20, 20)};
    vertex behind[3] = {screen(159, 99), screen(159, 101), screen(unprojected, unprojected)};
    face faces[3] = {
        {&same[0], &same[1], &same[2]}, {&line[0], &line[1], &line[2]}, {&behind[0], &behind[1], &behind[2]}};
    sort_face list[4];
    EXPECT_EQ(test_visibility(faces, list, 3), 0);
    EXPECT_EQ(list[0].address, nullptr);
}

// Corners beyond 2^30 are kept like any other, and the test is the 32-bit arithmetic's.
TEST(TestVisibility, KeepsFacesWithCornersFarOutInThirtyTwoBitArithmetic) {
    vertex v[3] = {screen(159, 99), screen(159, 101), screen(1000000000, 99)};
    face faces[1] = {{&v[0], &v[1], &v[2]}};
    sort_face list[2];
    // Nz = 2 * (1000000000 - 159): counter-clockwise, kept.
    EXPECT_EQ(test_visibility(faces, list, 1), 1);
    // Nz = 2 * (1500000000 - 159) = 2999999682 wraps in 32 bits to -1294967614: left out.
    v[2].drawx = 1500000000;
    EXPECT_EQ(test_visibility(faces, list, 1), 0);
}

TEST(TestVisibility, EveryFaceVisibleFillsTheListAndTheTerminatorFollows) {
    std::vector<vertex> v = {screen(159, 99), screen(159, 101), screen(161, 99)};
    // The five faces share their vertices and so have the same Nz and depth key; the address alone
    // tells the entries apart. The list needs one entry more than there are faces, for the
    // terminator.
    std::vector<face> faces(5, face{&v[0], &v[1], &v[2]});
    std::vector<sort_face> list(faces.size() + 1);
    EXPECT_EQ(test_visibility(faces.data(), list.data(), 5), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(list[i].address, &faces[i]);  // ascending face order
    EXPECT_EQ(list[5].address, nullptr);
}

TEST(Sortfn, OrdersFarthestFirst) {
    face f[3];
    // qsort arranges entries in ascending order of the comparison's result, so sortfn has to
    // return a negative value when its first argument has the larger distance.
    sort_face list[3] = {{&f[0], 5}, {&f[1], 300}, {&f[2], -20}};
    std::qsort(list, 3, sizeof(sort_face), sortfn);
    EXPECT_EQ(list[0].distance, 300);
    EXPECT_EQ(list[1].distance, 5);
    EXPECT_EQ(list[2].distance, -20);
    sort_face a{nullptr, 0}, b{nullptr, 0};
    EXPECT_EQ(sortfn(&a, &b), 0);
}

TEST(Sortfn, DepthsThatTruncateAlikeCompareEqual) {
    // The depth sums are 0.9 and -0.9. Both truncate to 0, so faces on either side of zero tie and
    // their real order in depth is lost to the sort.
    vertex p[3] = {screen(159, 99, 0.3), screen(159, 101, 0.3), screen(161, 99, 0.3)};
    vertex q[3] = {screen(159, 99, -0.3), screen(159, 101, -0.3), screen(161, 99, -0.3)};
    face faces[2] = {{&p[0], &p[1], &p[2]}, {&q[0], &q[1], &q[2]}};
    sort_face list[3];
    ASSERT_EQ(test_visibility(faces, list, 2), 2);
    EXPECT_EQ(list[0].distance, 0);
    EXPECT_EQ(list[1].distance, 0);
    EXPECT_EQ(sortfn(&list[0], &list[1]), 0);
}

// The frame's sort against a plain stable sort by sortfn's order, on lists whose distances
// are spread narrowly (many equal, as in a frame) and widely, short and long.
TEST(SortDrawList, OrdersLikeSortfnAndKeepsEqualDistancesInListOrder) {
    std::vector<face> f(6000);
    // The fixed seed repeats the same generator output on each run. The shapes draw from it in
    // turn, so adding or reordering one changes the keys of those after it.
    std::mt19937 random(7);
    struct shape {
        int32_t count;
        int32_t lo, hi;
    } shapes[] = {{0, 0, 0},
                  {1, 5, 5},
                  {2, 3, 3},
                  {17, -2, 2},
                  {500, -1100, 1100},
                  {1000, 0, 3},
                  {1000, -2000000000, 2000000000},
                  {5416, -30000, 30000},
                  {6000, INT32_MIN, INT32_MAX},
                  {300, 100000, 100100000}};
    for (const shape &sh : shapes) {
        std::uniform_int_distribution<int32_t> key(sh.lo, sh.hi);
        std::vector<sort_face> list(static_cast<size_t>(sh.count));
        // Each entry points to a different face, which records its starting place; comparing
        // addresses later reveals two equal distances that changed places. f must therefore hold
        // at least as many faces as the largest count, 6000.
        for (int32_t i = 0; i < sh.count; i++) list[i] = {&f[i], key(random)};
        std::vector<sort_face> expected = list;
        // With keys over the whole 32-bit range, two distances can differ by more than an int32_t
        // holds, so an order taken from their plain difference would go wrong here.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const sort_face &a, const sort_face &b) { return sortfn(&a, &b) < 0; });
        sort_draw_list(list.data(), sh.count);
        for (int32_t i = 0; i < sh.count; i++) {
            ASSERT_EQ(list[i].address, expected[i].address)
                << sh.count << " entries, keys " << sh.lo << " to " << sh.hi << ": entry " << i;
            ASSERT_EQ(list[i].distance, expected[i].distance);
        }
    }
}

TEST(SortDrawList, LeavesTheTerminatorBehindTheSortedEntries) {
    face f[3];
    // The terminator's distance is larger than the others, so it would move to the front if the
    // sort took in one entry more than the count it is given.
    sort_face list[4] = {{&f[0], 5}, {&f[1], 300}, {&f[2], 5}, {nullptr, 12345}};
    sort_draw_list(list, 3);
    EXPECT_EQ(list[0].address, &f[1]);
    EXPECT_EQ(list[1].address, &f[0]);  // of two equal distances, the one listed first stays first
    EXPECT_EQ(list[2].address, &f[2]);
    EXPECT_EQ(list[3].address, nullptr);
    EXPECT_EQ(list[3].distance, 12345);
}

}  // namespace
