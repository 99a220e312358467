// Object files written by the scene tool, loaded by the programs' own readers: what is drawn
// at rest, the normals the shading sees, the capacities and the raw reader's merging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "datatype.h"
#include "family.h"
#include "fatal_exit.h"
#include "initcode.h"
#include "port/portable_math.h"
#include "program_run.h"
#include "scene_builtin_meshes.h"
#include "scene_fixtures.h"
#include "scene_import.h"
#include "scene_mesh.h"
#include "scene_object.h"
#include "temp_folder.h"

namespace {

// Writes a prepared mesh as the tool does and loads it with the reader the programs use.
class loaded_object : public tesk_test::in_temp_folder {
protected:
    std::vector<vertex> vertices;
    std::vector<face> faces;
    int32_t nov = 0, nof = 0;

    // With the arrays of the program given (by default the first of the family).
    void load(const mesh &m, object_format format, const family_member &program = family[0]) {
        write_file("object.obj", object_file_text(m, format));
        testing::internal::CaptureStdout();
        read_object(format, program);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opening object...\n");
    }

    // Reads object.obj as the program does, into fresh arrays of its capacities.
    void read_object(object_format format, const family_member &program) {
        const int32_t maxv = program.max_vertices, maxf = program.max_faces;
        std::strcpy(objfile, "object.obj");
        vertices.assign(static_cast<size_t>(maxv), vertex{});
        faces.assign(static_cast<size_t>(maxf), face{});
        nov = nof = 0;
        if (format == object_format::raw)
            read_raw(vertices.data(), maxv, faces.data(), maxf, nov, nof);
        else
            read_file(vertices.data(), maxv, faces.data(), maxf, nov, nof);
    }

    // The object at rest: rotated position = model position, projected as the programs do.
    // Returns the faces the back-face test keeps.
    std::vector<const face *> drawn_at_rest() {
        for (int32_t a = 0; a < nov; a++) {
            vertex &v = vertices[static_cast<size_t>(a)];
            v.x = v.globalx;
            v.y = v.globaly;
            v.z = v.globalz;
            to_2d(&v);
        }
        std::vector<sort_face> list(static_cast<size_t>(nof) + 1);
        int32_t count = test_visibility(faces.data(), list.data(), nof);
        std::vector<const face *> drawn;
        for (int32_t k = 0; k < count; k++) drawn.push_back(list[static_cast<size_t>(k)].address);
        return drawn;
    }

    // The unit face normal the shading uses, from a scratch copy of the corners.
    static point3 face_normal(const face &f) {
        vertex a = *f.P1, b = *f.P2, c = *f.P3;
        a.normx = a.normy = a.normz = 0;
        face scratch{&a, &b, &c};
        calculate_N_vektor(&scratch);
        return {a.normx, a.normy, a.normz};
    }
};

mesh imported(const std::string &name, const std::string &content, up_axis up) {
    temp_folder dir;
    dir.write(name, content);
    mesh m;
    std::string why;
    EXPECT_TRUE(import_mesh(dir.file(name), up, m, why)) << name << ": " << why;
    return m;
}

TEST_F(loaded_object, OnlyTheCubesFrontSideIsDrawnAtRestAndFacesTheHighlight) {
    struct source {
        const char *name;
        std::string content;
        up_axis up;
    } sources[] = {
        {"cube.obj", cube_obj(), up_axis::y},      {"inward.obj", cube_obj(true), up_axis::y},
        {"cube.stl", cube_stl_z_up(), up_axis::z}, {"cube.ply", cube_ply(), up_axis::y},
        {"cube.gltf", cube_gltf(), up_axis::y},    {"cube.3ds", cube_3ds(), up_axis::y},
    };
    for (const auto &s : sources)
        for (object_format format : {object_format::tdg1, object_format::raw}) {
            SCOPED_TRACE(std::string(s.name) + (format == object_format::raw ? " raw" : " 3DG1"));
            mesh m = imported(s.name, s.content, s.up);
            preparation report;
            std::string why;
            ASSERT_TRUE(prepare_object(m, format, family_capacity(format), report, why)) << why;
            EXPECT_EQ(report.turned, s.content == cube_obj(true) ? 12 : 0);
            load(m, format);
            ASSERT_EQ(nov, 8);
            ASSERT_EQ(nof, 12);
            auto drawn = drawn_at_rest();
            ASSERT_EQ(drawn.size(), 2u);
            for (const face *f : drawn) {
                // The front side is the one nearest the eye, and its normal points into the
                // solid: (0, 0, 1), the centre of the shading map.
                for (const vertex *v : {f->P1, f->P2, f->P3}) EXPECT_LT(v->globalz, 0);
                point3 n = face_normal(*f);
                EXPECT_NEAR(n.x, 0, 1e-12);
                EXPECT_NEAR(n.y, 0, 1e-12);
                EXPECT_NEAR(n.z, 1, 1e-12);
            }
            // Seen from the front the model keeps its up: the top side is the one with y < 0.
            double top = 0;
            for (int32_t a = 0; a < nov; a++) top = std::min(top, vertices[static_cast<size_t>(a)].globaly);
            EXPECT_LT(top, -100);
        }
}

TEST_F(loaded_object, TheBundledTorusShowsItsFrontFacesAtRest) {
    std::string text = read_file_bytes(std::string(TESK_SOURCE_DIR) + "/scenes/torus/torus.3dg");
    ASSERT_FALSE(text.empty());
    write_file("object.obj", text);
    testing::internal::CaptureStdout();
    read_object(object_format::tdg1, family[0]);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(nov, 480);
    ASSERT_EQ(nof, 960);
    auto drawn = drawn_at_rest();
    std::vector<bool> is_drawn(static_cast<size_t>(nof));
    for (const face *f : drawn) is_drawn[static_cast<size_t>(f - faces.data())] = true;
    int front = 0;
    for (int32_t k = 0; k < nof; k++) {
        const face &f = faces[static_cast<size_t>(k)];
        point3 n = face_normal(f);
        point3 centre{(f.P1->globalx + f.P2->globalx + f.P3->globalx) / 3,
                      (f.P1->globaly + f.P2->globaly + f.P3->globaly) / 3,
                      (f.P1->globalz + f.P2->globalz + f.P3->globalz) / 3};
        // The normal points into the solid: a face is in front when it points away from the eye.
        double facing = dot(n, normalised(centre - point3{0, 0, -1300}));
        front += facing > 0;
        if (facing > 0.1) {
            EXPECT_TRUE(is_drawn[static_cast<size_t>(k)]) << "face " << k;
        }
        if (facing < -0.1) {
            EXPECT_FALSE(is_drawn[static_cast<size_t>(k)]) << "face " << k;
        }
    }
    EXPECT_GT(front, 400);
    EXPECT_LT(front, 560);
}

// A torus far finer than any program can load.
mesh fine_torus(int around, int tube) {
    mesh m;
    for (int i = 0; i < around; i++)
        for (int j = 0; j < tube; j++) {
            double a = 2 * M_PI * i / around, b = 2 * M_PI * j / tube;
            double r = 1 + 0.35 * std::cos(b);
            m.points.push_back({r * std::cos(a), r * std::sin(a), 0.35 * std::sin(b)});
        }
    auto at = [&](int i, int j) { return static_cast<uint32_t>((i % around) * tube + j % tube); };
    for (int i = 0; i < around; i++)
        for (int j = 0; j < tube; j++) {
            m.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return m;
}

TEST_F(loaded_object, AnOversizedMeshIsSimplifiedUnderEachLimitAndStaysClosed) {
    struct limit_case {
        const char *program;
        object_format format;
    } cases[] = {
        {"tesk_env", object_format::tdg1},
        {"tesk_env", object_format::raw},
        {"teskfake", object_format::tdg1},
        {"teskfake", object_format::raw},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.format == object_format::raw ? " raw" : " 3DG1"));
        mesh m = fine_torus(120, 40);
        capacity limit{};
        ASSERT_TRUE(program_capacity(c.program, c.format, limit));
        preparation report;
        std::string why;
        ASSERT_TRUE(prepare_object(m, c.format, limit, report, why)) << why;
        EXPECT_EQ(report.points_before, 4800u);
        EXPECT_TRUE(report.simplified);
        EXPECT_LE(report.points_after, static_cast<size_t>(limit.vertices));
        EXPECT_GT(report.points_after, static_cast<size_t>(limit.vertices) * 8 / 10);
        EXPECT_TRUE(report.closed_after);
        EXPECT_TRUE(is_closed(m));
        // The reader loads exactly what was prepared, within its own limits.
        load(m, c.format, *find_family_member(c.program));
        EXPECT_EQ(static_cast<size_t>(nov), m.points.size());
        EXPECT_EQ(static_cast<size_t>(nof), m.triangles.size());
    }
}

// A sphere of rings of points between its poles, each ring `around` points, the poles joined to
// the rings next to them by fans; coordinates of single precision, as the readers give them,
// from the correctly rounded sin and cos, so that every build makes the same sphere.
mesh ringed_sphere(int rings, int around) {
    mesh m;
    auto add = [&](double x, double y, double z) {
        m.points.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    };
    add(0, 1, 0);
    for (int r = 1; r <= rings; r++)
        for (int i = 0; i < around; i++) {
            double t = M_PI * r / (rings + 1), a = 2 * M_PI * i / around;
            add(portable::sin(t) * portable::cos(a), portable::cos(t), -portable::sin(t) * portable::sin(a));
        }
    add(0, -1, 0);
    auto at = [&](int r, int i) { return static_cast<uint32_t>(1 + (r - 1) * around + i % around); };
    const uint32_t south = static_cast<uint32_t>(1 + rings * around);
    for (int i = 0; i < around; i++) {
        m.triangles.push_back({0, at(1, i), at(1, i + 1)});
        for (int r = 1; r < rings; r++) {
            m.triangles.push_back({at(r, i), at(r + 1, i), at(r + 1, i + 1)});
            m.triangles.push_back({at(r, i), at(r + 1, i + 1), at(r, i + 1)});
        }
        m.triangles.push_back({at(rings, i), south, at(rings, i + 1)});
    }
    return m;
}

// Simplified from some 360 000 triangles, these spheres came out with a hole: the simplifier
// folded a thin cap into a triangle and its reverse, and keeping one of the two left three
// edges open.
TEST(SceneSimplify, ClosedSpheresOfManyRingsStayClosed) {
    struct sphere_case {
        int rings, around;
        const char *program;
    } cases[] = {
        {299, 598, "teskfake"},
        {310, 622, "tesk_env"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rings) + " rings of " + std::to_string(c.around) + " for " + c.program);
        mesh m = ringed_sphere(c.rings, c.around);
        ASSERT_EQ(m.triangles.size(), 2u * c.around * c.rings);
        ASSERT_TRUE(is_closed(m));
        capacity limit{};
        ASSERT_TRUE(program_capacity(c.program, object_format::tdg1, limit));
        preparation report;
        std::string why;
        ASSERT_TRUE(prepare_object(m, object_format::tdg1, limit, report, why)) << why;
        EXPECT_TRUE(report.simplified);
        EXPECT_GT(report.points_after, static_cast<size_t>(limit.vertices) * 9 / 10);
        EXPECT_TRUE(report.closed_after) << report.triangles_after << " triangles";
    }
}

// n points 2 model units apart along x, so that the raw reader merges none, used by a fan of
// n - 2 triangles, and the first triangle repeated up to f triangles.
mesh counted_mesh(int32_t n, int32_t f) {
    mesh m;
    for (int32_t k = 0; k < n; k++) m.points.push_back({2.0 * k, 0, 0});
    for (int32_t k = 0; k < f; k++) {
        uint32_t t = static_cast<uint32_t>(k < n - 2 ? k : 0);
        m.triangles.push_back({0, t + 1, t + 2});
    }
    return m;
}

TEST_F(loaded_object, WhatTheToolAllowsAProgramLoadsAndOneMoreFaceOrVertexItRefuses) {
    for (const family_member &program : family)
        for (object_format format : {object_format::tdg1, object_format::raw}) {
            const bool raw = format == object_format::raw;
            SCOPED_TRACE(std::string(program.name) + (raw ? " raw" : " 3DG1"));
            capacity limit{};
            ASSERT_TRUE(program_capacity(std::string(program.name), format, limit));
            load(counted_mesh(limit.vertices, limit.faces), format, program);
            EXPECT_EQ(nov, limit.vertices);
            EXPECT_EQ(nof, limit.faces);
            write_file("object.obj", object_file_text(counted_mesh(limit.vertices, limit.faces + 1), format));
            EXPECT_FATAL_STDOUT(read_object(format, program),
                                std::string("Opening object...\n") + (raw ? "Too many faces" : "too many faces"));
            write_file("object.obj", object_file_text(counted_mesh(limit.vertices + 1, limit.faces), format));
            EXPECT_FATAL_STDOUT(read_object(format, program),
                                std::string("Opening object...\n") + (raw ? "Too many vertices" : "too many vertices"));
        }
}

TEST_F(loaded_object, RawPointsCloserThanTheReadersToleranceAreMergedFirst) {
    // An octahedron of the screen-fit radius, centred, so that preparing does not move it; the
    // corner at +x is split in two, the second one `apart` model units away, used by half the
    // faces round it.
    const double R = screen_fit_radius();
    for (double apart : {0.3, 0.7, 1.5, 3.0}) {
        SCOPED_TRACE(apart);
        mesh m;
        m.points = {{R, 0, 0}, {-R, 0, 0}, {0, R, 0}, {0, -R, 0}, {0, 0, R}, {0, 0, -R}, {R - apart, 0.2, 0}};
        m.triangles = {{0, 2, 4}, {6, 4, 3}, {0, 5, 2}, {6, 3, 5}, {1, 4, 2}, {1, 3, 4}, {1, 2, 5}, {1, 5, 3}};
        preparation report;
        std::string why;
        ASSERT_TRUE(prepare_object(m, object_format::raw, family_capacity(object_format::raw), report, why)) << why;
        EXPECT_EQ(m.points.size(), apart < 2 * raw_merge_distance ? 6u : 7u);
        load(m, object_format::raw);
        EXPECT_EQ(static_cast<size_t>(nov), m.points.size());
        EXPECT_EQ(static_cast<size_t>(nof), m.triangles.size());
    }
}

TEST_F(loaded_object, EveryBuiltInMeshLoadsInBothFormatsAsPrepared) {
    for (const auto &name : builtin_mesh_names())
        for (object_format format : {object_format::tdg1, object_format::raw}) {
            SCOPED_TRACE(name + (format == object_format::raw ? " raw" : " 3DG1"));
            mesh m;
            ASSERT_TRUE(builtin_mesh(name, m));
            preparation report;
            std::string why;
            ASSERT_TRUE(prepare_object(m, format, family_capacity(format), report, why)) << why;
            EXPECT_FALSE(report.simplified);
            EXPECT_EQ(report.turned, 0);
            load(m, format);
            EXPECT_EQ(static_cast<size_t>(nov), m.points.size());
            EXPECT_EQ(static_cast<size_t>(nof), m.triangles.size());
            // The largest radius after loading is the fit radius, whatever the format's scale.
            double largest = 0;
            for (int32_t a = 0; a < nov; a++) {
                const vertex &v = vertices[static_cast<size_t>(a)];
                largest = std::max(largest,
                                   std::sqrt(v.globalx * v.globalx + v.globaly * v.globaly + v.globalz * v.globalz));
            }
            EXPECT_NEAR(largest, screen_fit_radius(), 0.01);
        }
}

}  // namespace
