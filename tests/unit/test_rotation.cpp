// Object and lamp rotation, and the map-space frames.
#include <gtest/gtest.h>

#include <cmath>

#include "common.h"

namespace {

// The nearest double to a quarter turn; its cosine is about 6e-17 instead of 0, so results of such
// turns are compared within a tolerance.
constexpr double half_pi = 1.5707963267948966;
constexpr double tolerance = 1e-12;

struct point {
    double x, y, z;
};

// rotate reads the global coordinates and leaves its result in x, y and z, so the point goes in
// through one set of fields and comes out of the other.
point turned(const matrix &m, point p) {
    vertex v{};
    v.globalx = p.x, v.globaly = p.y, v.globalz = p.z;
    m.rotate(&v);
    return {v.x, v.y, v.z};
}

void expect_near(point got, point want) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(ObjectRotation, ZeroAnglesGiveTheIdentity) {
    matrix m = object_rotation(0, 0, 0);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(m.m[i][j], i == j ? 1.0 : 0.0);
}

// alfa turns about z, beta about x, gamma about y. The last row goes (1, 2, 3), then (-2, 1, 3)
// after z, (-2, -3, 1) after x and (1, -3, 2) after y. The fourth row tells the order apart:
// turning about x first would end at (0, 1, 0).
TEST(ObjectRotation, TurnsAboutFixedAxesZThenXThenY) {
    struct row {
        double alfa, beta, gamma;
        point in, out;
    } cases[] = {
        {half_pi, 0, 0, {1, 2, 3}, {-2, 1, 3}},
        {0, half_pi, 0, {1, 2, 3}, {1, -3, 2}},
        {0, 0, half_pi, {1, 2, 3}, {3, 2, -1}},
        {half_pi, half_pi, 0, {1, 0, 0}, {0, 0, 1}},
        {half_pi, half_pi, half_pi, {1, 2, 3}, {1, -3, 2}},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(testing::Message() << c.alfa << " " << c.beta << " " << c.gamma);
        expect_near(turned(object_rotation(c.alfa, c.beta, c.gamma), c.in), c.out);
    }
}

// The rightmost factor acts first, so the angles appear in the reverse of the argument order. The
// elements are compared exactly, so the grouping matters too: floating-point products grouped
// otherwise may differ in the last bits.
TEST(ObjectRotation, IsTheProductOfTheElementaryTurnsInThatOrder) {
    matrix expected = (rotation_y(0.3) * rotation_x(-1.1)) * rotation_z(2.5);
    matrix got = object_rotation(2.5, -1.1, 0.3);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(got.m[i][j], expected.m[i][j]);
}

// beta turns about x first, then alfa about y. In the last row the x turn takes (0, 0, -300) to
// (0, 300, 0), which the y turn cannot move; the other order would end at (-300, 0, 0).
TEST(RotateLamp, TurnsRestPositionAndDirection) {
    struct row {
        double alfa, beta;
        point position, direction;
    } cases[] = {
        {0, 0, {0, 0, -300}, {0, 0, 1}},
        {half_pi, 0, {-300, 0, 0}, {1, 0, 0}},
        {0, half_pi, {0, 300, 0}, {0, -1, 0}},
        {half_pi, half_pi, {0, 300, 0}, {0, -1, 0}},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(testing::Message() << c.alfa << " " << c.beta);
        // The rest pose is held in globalz and normz, and the turned pose is written to x, y, z
        // and nx, ny, nz. Because the rest values survive, each call turns from rest and angles do
        // not add up over calls.
        vertex lamp{};
        lamp.globalz = -300;
        lamp.normz = 1;
        rotate_lamp(&lamp, c.alfa, c.beta);
        EXPECT_NEAR(lamp.x, c.position.x, 1e-10);
        EXPECT_NEAR(lamp.y, c.position.y, 1e-10);
        EXPECT_NEAR(lamp.z, c.position.z, 1e-10);
        expect_near({lamp.nx, lamp.ny, lamp.nz}, c.direction);
        EXPECT_EQ(lamp.globalz, -300);  // the rest values stay
        EXPECT_EQ(lamp.normz, 1);
        EXPECT_EQ(lamp.drawx, 0);  // projection is the marker's business
    }
}

// transform is a global shared with the object's rotation, so turning the lamp must not use it as
// scratch space. Its angles are nonzero and differ from the lamp's, so an overwrite would show.
TEST(RotateLamp, LeavesTheObjectTransformAlone) {
    transform = object_rotation(0.5, 0.25, 0.125);
    matrix before = transform;
    vertex lamp{};
    lamp.globalz = -300;
    lamp.normz = 1;
    rotate_lamp(&lamp, 1, 2);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(transform.m[i][j], before.m[i][j]);
}

// The third row is the direction itself, the second the y axis, and the first their cross product:
// (0, 1, 0) x (s, 0, s) = (s, 0, -s).
TEST(MapSpace, RowsAreTheFrameAroundTheDirection) {
    const double s = std::sqrt(0.5);
    matrix M = map_space(s, 0, s);
    point rows[3] = {{s, 0, -s}, {0, 1, 0}, {s, 0, s}};
    for (int r = 0; r < 3; r++) expect_near({M.m[r][0], M.m[r][1], M.m[r][2]}, rows[r]);
    EXPECT_EQ(M.m[3][3], 1.0);
    EXPECT_EQ(M.m[0][3], 0.0);
}

// The y axis crossed with a direction along it is the zero vector. The first row must stay zero;
// dividing by its length would give NaN, which fails every EXPECT_NEAR. The direction is not
// normalised either: 0.6 stays 0.6.
TEST(MapSpace, DirectionOnTheYAxisKeepsTheGuard) {
    matrix M = map_space(0, 0.6, 0);
    point rows[3] = {{0, 0, 0}, {0, 1, 0}, {0, 0.6, 0}};
    for (int r = 0; r < 3; r++) expect_near({M.m[r][0], M.m[r][1], M.m[r][2]}, rows[r]);
}

// The function reads the globals transform and Hx, Hy, Hz, and transposes transform in place as a
// side effect. A caller must therefore set transform afresh before calling again, as this test
// does.
TEST(HalfwayMapSpace, AtRestIsTheIdentityAndLeavesTransformTransposed) {
    transform = object_rotation(0, 0, 0);
    Hx = 0, Hy = 0, Hz = 1;
    matrix M = halfway_map_space();
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(M.m[i][j], i == j ? 1.0 : 0.0);

    // Unlike the identity, this rotation differs from its transpose, so the side effect becomes
    // visible; the returned matrix is not needed.
    matrix stored = object_rotation(0.7, -0.2, 1.3);
    transform = stored;
    halfway_map_space();
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(transform.m[i][j], stored.m[j][i]);
}

TEST(HalfwayMapSpace, NormalAlongTheHalfwayVectorMapsToTheCentre) {
    // Object at rest, lamp turned onto the x axis: H = (0.7071, 0, 0.7071).
    transform = object_rotation(0, 0, 0);
    Hx = std::sqrt(0.5), Hy = 0, Hz = std::sqrt(0.5);
    matrix M = halfway_map_space();
    // The rows are (s, 0, -s), (0, 1, 0) and (s, 0, s), so the normal (0, 0, 1) picks out their
    // last column, (-s, 0, s). Scaled to 0..255, -0.7071 gives 37.34, cut to 37, and 0 gives
    // 127.5, cut to 127.
    vertex v{};
    v.normz = 1;
    M.rotatenorm(&v);
    expect_near({v.nx, v.ny, v.nz}, {-std::sqrt(0.5), 0, std::sqrt(0.5)});
    EXPECT_EQ(static_cast<int>(v.nx * 127.5f + 127.5f), 37);
    EXPECT_EQ(static_cast<int>(v.ny * 127.5f + 127.5f), 127);
    // A normal equal to H has no component along the first two rows, so both of its map
    // coordinates would come to 127, the centre.
    vertex h{};
    h.normx = Hx, h.normz = Hz;
    M.rotatenorm(&h);
    expect_near({h.nx, h.ny, h.nz}, {0, 0, 1});
}

}  // namespace

namespace {

// The view direction (0, 0, 1) is added to the lamp's and the sum scaled to length 1: (1, 0, 0)
// gives (1, 0, 1), then 0.7071 in x and z. The result goes to the globals Hx, Hy, Hz, so each row
// overwrites the one before.
TEST(ComputeHalfway, IsTheUnitVectorBetweenLampAndViewDirections) {
    struct row {
        double lx, ly, lz;
        double hx, hy, hz;
    } cases[] = {
        {0, 0, 1, 0, 0, 1},                            // lamp at rest
        {1, 0, 0, std::sqrt(0.5), 0, std::sqrt(0.5)},  // lamp on the x axis
        {0, 0, -1, 0, 0, 0},                           // straight back: stays zero, divides nothing
    };
    for (const row &c : cases) {
        vertex lamp{};
        lamp.nx = c.lx, lamp.ny = c.ly, lamp.nz = c.lz;
        compute_halfway(lamp);
        EXPECT_NEAR(Hx, c.hx, 1e-15);
        EXPECT_NEAR(Hy, c.hy, 1e-15);
        EXPECT_NEAR(Hz, c.hz, 1e-15);
        EXPECT_FALSE(std::isnan(Hx) || std::isnan(Hy) || std::isnan(Hz));
    }
}

}  // namespace
