// The scene tool's mesh work: welding, closedness, outward winding, fitting to the screen, and
// the built-in meshes.
#include <gtest/gtest.h>

#include <cmath>

#include "common.h"
#include "datatype.h"
#include "scene_builtin_meshes.h"
#include "scene_mesh.h"
#include "scene_object.h"

namespace {

// Two triangles far apart, whose first corners are a and b: welding merges a and b or not.
mesh pair_of_triangles(point3 a, point3 b) {
    mesh m;
    m.points = {a, {100, 0, 0}, {100, 100, 0}, b, {-100, 0, 0}, {-100, -100, 0}};
    m.triangles = {{0, 1, 2}, {3, 4, 5}};
    return m;
}

mesh tetrahedron() {
    mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return m;
}

double volume(const mesh &m) {
    double v = 0;
    for (const auto &t : m.triangles) v += dot(m.points[t[0]], cross(m.points[t[1]], m.points[t[2]]));
    return v / 6;
}

TEST(SceneWeld, MergesPointsCloserThanTheToleranceInEveryCoordinate) {
    struct weld_case {
        point3 b;
        bool merged;
    } cases[] = {
        {{0.5, 0, 0}, true},      {{0.99, 0.99, 0.99}, true}, {{1.0, 0, 0}, false},
        {{0.5, 1.0, 0}, false},   {{-0.9, 0, 0.3}, true},     {{0, 0, -1.5}, false},
    };
    for (const auto &c : cases) {
        mesh m = pair_of_triangles({0, 0, 0}, c.b);
        weld(m, 1.0);
        EXPECT_EQ(m.points.size(), c.merged ? 5u : 6u) << c.b.x << " " << c.b.y << " " << c.b.z;
        EXPECT_EQ(m.triangles.size(), 2u);
    }
}

TEST(SceneWeld, FindsMatchesAcrossGridCellsAndKeepsTheEarliestPoint) {
    // 0.99 and 1.01 lie in different cells of a grid of size 1 but are 0.02 apart.
    mesh m = pair_of_triangles({0.99, 0, 0}, {1.01, 0, 0});
    weld(m, 1.0);
    ASSERT_EQ(m.points.size(), 5u);
    EXPECT_EQ(m.points[m.triangles[1][0]].x, 0.99);

    // A chain 0.8 apart: the middle point joins the first, the last is 1.6 from the first and
    // stays, although it is within 0.8 of the (merged) middle one.
    mesh chain;
    chain.points = {{0, 0, 0}, {0.8, 0, 0}, {1.6, 0, 0}, {50, 0, 0}, {50, 50, 0}};
    chain.triangles = {{0, 3, 4}, {1, 3, 4}, {2, 3, 4}};
    weld(chain, 1.0);
    EXPECT_EQ(chain.triangles.size(), 2u);  // the second became a repeat of the first
    EXPECT_EQ(chain.points.size(), 4u);
}

TEST(SceneWeld, DropsTrianglesThatLoseACorner) {
    mesh m;
    m.points = {{0, 0, 0}, {0.1, 0, 0}, {5, 5, 0}, {9, 0, 0}};
    m.triangles = {{0, 1, 2}, {0, 2, 3}};
    weld(m, 1.0);
    ASSERT_EQ(m.triangles.size(), 1u);
    EXPECT_EQ(m.points.size(), 3u);
}

TEST(SceneClosed, NeedsEveryEdgeTwiceInOppositeDirections) {
    EXPECT_TRUE(is_closed(tetrahedron()));
    mesh open = tetrahedron();
    open.triangles.pop_back();
    EXPECT_FALSE(is_closed(open));
    mesh inconsistent = tetrahedron();
    std::swap(inconsistent.triangles[0][1], inconsistent.triangles[0][2]);
    EXPECT_FALSE(is_closed(inconsistent));
    EXPECT_FALSE(is_closed(mesh{}));
}

TEST(SceneOrient, TurnsAClosedSurfaceOutward) {
    struct orient_case {
        const char *what;
        std::vector<int> flipped;
        int turned;
    } cases[] = {
        {"already outward", {}, 0},
        {"one face inward", {2}, 1},
        {"all inward", {0, 1, 2, 3}, 4},
        {"three inward", {0, 1, 3}, 3},
    };
    for (const auto &c : cases) {
        mesh m = tetrahedron();
        for (int f : c.flipped) std::swap(m.triangles[f][1], m.triangles[f][2]);
        EXPECT_EQ(orient_outward(m), c.turned) << c.what;
        EXPECT_TRUE(is_closed(m)) << c.what;
        EXPECT_GT(volume(m), 0) << c.what;
    }
}

TEST(SceneOrient, KeepsTheWindingMostFacesOfAnOpenSurfaceHave) {
    // A fan of three triangles round the origin in the plane z = 0, the first one turned.
    mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    m.triangles = {{0, 2, 1}, {0, 2, 3}, {0, 3, 4}};
    EXPECT_EQ(orient_outward(m), 1);
    for (const auto &t : m.triangles)
        EXPECT_GT(cross(m.points[t[1]] - m.points[t[0]], m.points[t[2]] - m.points[t[0]]).z, 0);
}

TEST(SceneOrient, HandlesEachPieceOnItsOwn) {
    mesh m = tetrahedron();
    mesh other = tetrahedron();
    for (auto &p : other.points) p = p + point3{10, 0, 0};
    for (auto &t : other.triangles) {
        std::swap(t[1], t[2]);
        for (auto &c : t) c += 4;
    }
    m.points.insert(m.points.end(), other.points.begin(), other.points.end());
    m.triangles.insert(m.triangles.end(), other.triangles.begin(), other.triangles.end());
    EXPECT_EQ(orient_outward(m), 4);
    EXPECT_TRUE(is_closed(m));
}

// Projects a point of the programs' rotated space as the programs do.
vertex projected(point3 p) {
    vertex v{};
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    to_2d(&v);
    return v;
}

bool on_screen(const vertex &v) { return v.drawx >= 0 && v.drawx <= 319 && v.drawy >= 0 && v.drawy <= 199; }

TEST(SceneFit, TheFitRadiusStaysOnScreenAtEveryAngleAndUsesMostOfIt) {
    const double r = screen_fit_radius();
    int widest = 0;
    bool larger_leaves = false;
    for (int step = 0; step < 720; step++) {
        double a = step * 3.14159265358979323846 / 360;
        // Up and down the screen is the short way; the worst angle tilts the point towards the eye.
        vertex v = projected({0, r * std::sin(a), r * std::cos(a)});
        EXPECT_TRUE(on_screen(v)) << "angle step " << step;
        widest = std::max(widest, std::abs(v.drawy - 99));
        larger_leaves |= !on_screen(projected({0, 1.2 * r * std::sin(a), 1.2 * r * std::cos(a)}));
    }
    EXPECT_GE(widest, 85);
    EXPECT_TRUE(larger_leaves);
}

TEST(SceneFit, CentresTheBoundingBoxAndScalesTheLargestRadius) {
    mesh m;
    m.points = {{10, 20, 30}, {14, 20, 30}, {10, 26, 30}, {10, 20, 42}};
    m.triangles = {{0, 1, 2}, {0, 2, 3}};
    centre_and_fit(m, 100);
    point3 lo, hi;
    bounding_box(m, lo, hi);
    EXPECT_NEAR(lo.x + hi.x, 0, 1e-9);
    EXPECT_NEAR(lo.y + hi.y, 0, 1e-9);
    EXPECT_NEAR(lo.z + hi.z, 0, 1e-9);
    EXPECT_NEAR(largest_radius(m), 100, 1e-9);
}

TEST(SceneBuiltinMeshes, AreClosedOutwardAndFitEveryProgram) {
    ASSERT_GE(builtin_mesh_names().size(), 5u);
    for (const auto &name : builtin_mesh_names()) {
        mesh m;
        ASSERT_TRUE(builtin_mesh(name, m)) << name;
        EXPECT_TRUE(is_closed(m)) << name;
        EXPECT_EQ(orient_outward(m), 0) << name;
        EXPECT_GT(volume(m), 0) << name;
        for (const auto &program : program_names())
            for (object_format f : {object_format::tdg1, object_format::raw}) {
                capacity limit{};
                ASSERT_TRUE(program_capacity(program, f, limit));
                EXPECT_LE(m.points.size(), static_cast<size_t>(limit.vertices)) << name << " " << program;
                EXPECT_LE(m.triangles.size(), static_cast<size_t>(limit.faces)) << name << " " << program;
            }
    }
    mesh unused;
    EXPECT_FALSE(builtin_mesh("teapot", unused));
}

TEST(SceneBuiltinMeshes, StayOnScreenAtEveryRotationOnceFitted) {
    for (const auto &name : builtin_mesh_names()) {
        mesh m;
        ASSERT_TRUE(builtin_mesh(name, m));
        centre_and_fit(m, screen_fit_radius());
        int off = 0;
        for (int a = 0; a < 12; a++)
            for (int b = 0; b < 12; b++) {
                double alfa = a * 0.5236, beta = b * 0.5236;
                for (const auto &p : m.points) {
                    // About z, then about x: every direction of the object meets the eye's axis.
                    point3 q{p.x * std::cos(alfa) - p.y * std::sin(alfa), p.x * std::sin(alfa) + p.y * std::cos(alfa), p.z};
                    point3 r{q.x, q.y * std::cos(beta) - q.z * std::sin(beta), q.y * std::sin(beta) + q.z * std::cos(beta)};
                    off += !on_screen(projected(r));
                }
            }
        EXPECT_EQ(off, 0) << name;
    }
}

}  // namespace
