// The scene tool's mesh work: welding, closedness, outward winding, fitting to the screen, and
// the built-in meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common.h"
#include "datatype.h"
#include "scene_builtin_meshes.h"
#include "scene_mesh.h"
#include "scene_object.h"
#include "scene_simplify.h"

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
        {{0.5, 0, 0}, true},    {{0.99, 0.99, 0.99}, true}, {{1.0, 0, 0}, false},
        {{0.5, 1.0, 0}, false}, {{-0.9, 0, 0.3}, true},     {{0, 0, -1.5}, false},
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

TEST(SceneWeld, DropsTrianglesWithACornerOutsideThePoints) {
    // Corners as a malformed file gives them: far beyond, wrapped from -1, one past the end.
    for (uint32_t bad : {2000000u, UINT32_MAX, 4u}) {
        mesh m = tetrahedron();
        m.triangles.push_back({0, 1, bad});
        m.triangles.push_back({bad, bad, bad});
        mesh welded = m;
        weld(welded, 1e-9);
        EXPECT_EQ(welded.triangles.size(), 4u) << bad;
        EXPECT_TRUE(is_closed(welded)) << bad;
        mesh cleaned = m;
        clean(cleaned);
        EXPECT_EQ(cleaned.triangles.size(), 4u) << bad;
        // Orientation leaves the bad triangle alone and still turns the rest outward; the object
        // file leaves it out.
        mesh oriented = m;
        std::swap(oriented.triangles[0][1], oriented.triangles[0][2]);
        EXPECT_EQ(orient_outward(oriented), 1) << bad;
        EXPECT_EQ(oriented.triangles[4], (std::array<uint32_t, 3>{0, 1, bad}));
        std::string text = object_file_text(m, object_format::tdg1);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 4 + 4) << text;
        text = object_file_text(m, object_format::raw);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
        capacity tiny{3, 3};
        EXPECT_FALSE(simplify_to_fit(m, tiny)) << bad;
    }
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

// A closed tetrahedron with a cap folded flat on its edge 0-1: a triangle and its reverse on a
// new point. Both go and the surface is closed; one left alone, or the same winding twice,
// stays.
TEST(SceneClosed, AFoldedPairGoesWholeAndTheSurfaceStaysClosed) {
    struct pair_case {
        const char *what;
        std::vector<std::array<uint32_t, 3>> added;
        size_t dropped;
        bool closed;
    } cases[] = {
        {"a triangle and its reverse", {{0, 1, 4}, {1, 0, 4}}, 2, true},
        {"the reverse written from another corner", {{0, 1, 4}, {4, 1, 0}}, 2, true},
        {"the pair and the first once more", {{0, 1, 4}, {1, 0, 4}, {1, 4, 0}}, 2, false},
        {"one triangle alone", {{0, 1, 4}}, 0, false},
        {"the same winding twice", {{0, 1, 4}, {1, 4, 0}}, 0, false},
    };
    for (const auto &c : cases) {
        mesh m = tetrahedron();
        m.points.push_back({0.5, -0.5, 0});
        m.triangles.insert(m.triangles.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(drop_opposite_pairs(m), c.dropped) << c.what;
        EXPECT_EQ(is_closed(m), c.closed) << c.what;
        EXPECT_EQ(m.triangles.size(), 4 + c.added.size() - c.dropped) << c.what;
    }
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

TEST(SceneOrient, PiecesMeetingAtAnEdgeAreEachJudgedByTheirOwnTriangles) {
    // Two tetrahedra sharing the edge from point 0 to point 1, both wound inward: four triangles
    // along that edge, so it links none of them, yet each piece on its own is closed.
    mesh m = tetrahedron();
    m.points.push_back({0.5, -1, -1});
    m.points.push_back({1, -1, 0});
    const uint32_t c = 4, d = 5;
    std::vector<std::array<uint32_t, 3>> other = {{0, 1, c}, {0, c, d}, {0, d, 1}, {1, d, c}};
    if (volume(mesh{m.points, other}) < 0)
        for (auto &t : other) std::swap(t[1], t[2]);
    m.triangles.insert(m.triangles.end(), other.begin(), other.end());
    for (auto &t : m.triangles) std::swap(t[1], t[2]);
    ASSERT_LT(volume(m), 0);
    EXPECT_EQ(orient_outward(m), 8);
    EXPECT_GT(volume(mesh{m.points, {m.triangles.begin(), m.triangles.begin() + 4}}), 0);
    EXPECT_GT(volume(mesh{m.points, {m.triangles.begin() + 4, m.triangles.end()}}), 0);
}

TEST(SceneOrient, ManySeparatePiecesAreEachTurnedTheirOwnWay) {
    // Separate triangles of both windings, and closed tetrahedra wound inward in between: every
    // lone triangle keeps its winding, every tetrahedron is turned outward.
    mesh m;
    std::vector<bool> in_tetrahedron;
    for (uint32_t k = 0; k < 3000; k++) {
        point3 at{double(k % 20) * 3, double(k / 20 % 20) * 3, double(k / 400) * 3};
        auto base = static_cast<uint32_t>(m.points.size());
        if (k % 5 == 0) {
            for (auto p : tetrahedron().points) m.points.push_back(at + p);
            for (auto t : tetrahedron().triangles) m.triangles.push_back({base + t[0], base + t[2], base + t[1]});
            in_tetrahedron.insert(in_tetrahedron.end(), 4, true);
        } else {
            m.points.insert(m.points.end(), {at, at + point3{1, 0, 0}, at + point3{0, 1, 0}});
            m.triangles.push_back(k % 2 ? std::array<uint32_t, 3>{base, base + 1, base + 2}
                                        : std::array<uint32_t, 3>{base, base + 2, base + 1});
            in_tetrahedron.push_back(false);
        }
    }
    const mesh before = m;
    EXPECT_EQ(orient_outward(m), 600 * 4);
    for (size_t f = 0; f < m.triangles.size(); f++)
        EXPECT_EQ(m.triangles[f] == before.triangles[f], !in_tetrahedron[f]) << f;
    for (size_t f = 0; f < m.triangles.size(); f += 1) {
        if (!in_tetrahedron[f]) continue;
        EXPECT_GT(volume(mesh{m.points, {m.triangles.begin() + f, m.triangles.begin() + f + 4}}), 0) << f;
        f += 3;
    }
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
                    point3 q{p.x * std::cos(alfa) - p.y * std::sin(alfa), p.x * std::sin(alfa) + p.y * std::cos(alfa),
                             p.z};
                    point3 r{q.x, q.y * std::cos(beta) - q.z * std::sin(beta),
                             q.y * std::sin(beta) + q.z * std::cos(beta)};
                    off += !on_screen(projected(r));
                }
            }
        EXPECT_EQ(off, 0) << name;
    }
}

}  // namespace
