// Face normals summed into the vertices, and the vertex normals normalised.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatype.h"
#include "initcode.h"
#include "temp_folder.h"

namespace {

vertex at(double x, double y, double z) {
    vertex v{};
    v.globalx = x;
    v.globaly = y;
    v.globalz = z;
    return v;
}

// The normal sum that calculate_N_vektor adds for the face (p1, p2, p3), read from P1.
std::vector<double> face_normal(vertex p1, vertex p2, vertex p3) {
    face f{&p1, &p2, &p3};
    calculate_N_vektor(&f);
    return {p1.normx, p1.normy, p1.normz};
}

using v3 = std::vector<double>;

TEST(calculate_N_vektor, gives_the_unit_normal_of_the_listed_order) {
    EXPECT_EQ(face_normal(at(0, 0, 0), at(1, 0, 0), at(0, 1, 0)), (v3{0, 0, -1}));
    EXPECT_EQ(face_normal(at(0, 0, 0), at(0, 1, 0), at(1, 0, 0)), (v3{0, 0, 1}));
    EXPECT_EQ(face_normal(at(0, 0, 0), at(0, 0, 5), at(0, 3, 0)), (v3{1, 0, 0}));
    EXPECT_EQ(face_normal(at(0, 0, 0), at(7, 0, 0), at(0, 0, 2)), (v3{0, 1, 0}));
}

TEST(calculate_N_vektor, the_first_faces_of_the_examples) {
    // 3DG1 example: (0,0,0), (512,0,0), (512,512,0).
    EXPECT_EQ(face_normal(at(0, 0, 0), at(512, 0, 0), at(512, 512, 0)), (v3{0, 0, -1}));
    // Raw example as stored: P1 (0,0,0), P2 (0,1000,0), P3 (1000,0,0).
    EXPECT_EQ(face_normal(at(0, 0, 0), at(0, 1000, 0), at(1000, 0, 0)), (v3{0, 0, 1}));
}

TEST(calculate_N_vektor, adds_the_same_normal_to_all_three_corners) {
    vertex p1 = at(1, 2, 3), p2 = at(4, 6, 3), p3 = at(1, 2, 8);
    p1.normx = 1;
    p2.normy = 2;
    p3.normz = 3;
    face f{&p1, &p2, &p3};
    calculate_N_vektor(&f);
    vertex q1 = at(1, 2, 3), q2 = at(4, 6, 3), q3 = at(1, 2, 8);
    std::vector<double> n = face_normal(q1, q2, q3);
    EXPECT_EQ(p1.normx, 1 + n[0]);
    EXPECT_EQ(p1.normy, n[1]);
    EXPECT_EQ(p2.normy, 2 + n[1]);
    EXPECT_EQ(p3.normz, 3 + n[2]);
    EXPECT_EQ(p2.normx, n[0]);
    EXPECT_EQ(p3.normx, n[0]);
    // Only the normal sums change.
    EXPECT_EQ(p2.globalx, 4);
    EXPECT_EQ(p3.x, 0);
}

// The expected normal written independently: the unit vector of (P2 - P1) x (P2 - P3), which
// the formulas give bit for bit (the two negations are exact).
std::vector<double> reference_normal(const vertex &p1, const vertex &p2, const vertex &p3) {
    double ax = p2.globalx - p1.globalx, ay = p2.globaly - p1.globaly, az = p2.globalz - p1.globalz;
    double bx = p2.globalx - p3.globalx, by = p2.globaly - p3.globaly, bz = p2.globalz - p3.globalz;
    double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    double len = std::sqrt(cx * cx + cy * cy + cz * cz);
    return {cx / len, cy / len, cz / len};
}

TEST(calculate_N_vektor, matches_the_cross_product_exactly_for_arbitrary_faces) {
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * 2000.0;
    };
    for (int k = 0; k < 1000; k++) {
        vertex p1 = at(next(), next(), next()), p2 = at(next(), next(), next()), p3 = at(next(), next(), next());
        ASSERT_EQ(face_normal(p1, p2, p3), reference_normal(p1, p2, p3)) << k;
    }
}

TEST(calculate_N_vektor, a_degenerate_face_changes_no_sum) {
    EXPECT_EQ(face_normal(at(0, 0, 0), at(1, 0, 0), at(2, 0, 0)), (v3{0, 0, 0}));
    EXPECT_EQ(face_normal(at(5, 5, 5), at(5, 5, 5), at(1, 2, 3)), (v3{0, 0, 0}));
    // Three members at one vertex, as the raw reader can give.
    vertex p = at(3, 4, 5);
    p.normx = 0.25;
    face f{&p, &p, &p};
    calculate_N_vektor(&f);
    EXPECT_EQ(p.normx, 0.25);
    EXPECT_EQ(p.normy, 0);
    EXPECT_EQ(p.normz, 0);
    EXPECT_FALSE(std::signbit(p.normy));
}

TEST(calculate_N_vektor, a_tiny_face_is_no_degenerate_face) {
    // No threshold: only an exact zero length is special.
    EXPECT_EQ(face_normal(at(0, 0, 0), at(1e-60, 0, 0), at(0, 1e-60, 0)), (v3{0, 0, -1}));
    // But the length is computed from squares: where they underflow, dl is exactly 0.
    EXPECT_EQ(face_normal(at(0, 0, 0), at(1e-100, 0, 0), at(0, 1e-100, 0)), (v3{0, 0, 0}));
}

TEST(calculate_points_N_vektor, normalises_the_sum) {
    vertex v{};
    v.normx = 3;
    v.normy = 0;
    v.normz = -4;
    calculate_points_N_vektor(&v);
    EXPECT_EQ(v.normx, 0.6);
    EXPECT_EQ(v.normy, 0);
    EXPECT_EQ(v.normz, -0.8);
}

TEST(calculate_points_N_vektor, a_zero_sum_stays_zero) {
    vertex v{};
    calculate_points_N_vektor(&v);
    EXPECT_EQ(v.normx, 0);
    EXPECT_EQ(v.normy, 0);
    EXPECT_EQ(v.normz, 0);
    EXPECT_FALSE(std::isnan(v.normx));
}

TEST(calculate_points_N_vektor, a_tiny_sum_is_normalised_too) {
    vertex v{};
    v.normz = 1e-150;
    calculate_points_N_vektor(&v);
    EXPECT_EQ(v.normz, 1);
    // A sum whose square underflows has length exactly 0 and stays as it is.
    v.normz = 1e-300;
    calculate_points_N_vektor(&v);
    EXPECT_EQ(v.normz, 1e-300);
}

// The two steps over a mesh, in the main program's order.
void compute_normals(std::vector<vertex> &vertices, std::vector<face> &faces) {
    for (face &f : faces) calculate_N_vektor(&f);
    for (vertex &v : vertices) calculate_points_N_vektor(&v);
}

TEST(vertex_normals, two_faces_of_different_size_count_the_same) {
    // Vertex 0 is shared by a small face with normal (0, 0, -1) and a large one with (0, -1, 0).
    std::vector<vertex> v = {at(0, 0, 0), at(1, 0, 0), at(0, 1, 0), at(0, 0, 100), at(100, 0, 0)};
    std::vector<face> f = {{&v[0], &v[1], &v[2]}, {&v[0], &v[3], &v[4]}};
    compute_normals(v, f);
    const double h = 1 / std::sqrt(2.0);
    EXPECT_EQ(v[0].normx, 0);
    EXPECT_DOUBLE_EQ(v[0].normy, -h);
    EXPECT_DOUBLE_EQ(v[0].normz, -h);
    EXPECT_EQ(v[0].normy, v[0].normz);
    EXPECT_EQ(v[1].normz, -1);  // used by one face only
    EXPECT_EQ(v[4].normy, -1);
}

TEST(vertex_normals, faces_of_opposite_orientation_cancel_and_unused_vertices_stay_zero) {
    std::vector<vertex> v = {at(0, 0, 0), at(1, 0, 0), at(0, 1, 0), at(9, 9, 9)};
    std::vector<face> f = {{&v[0], &v[1], &v[2]}, {&v[0], &v[2], &v[1]}};
    compute_normals(v, f);
    for (const vertex &p : v) {
        EXPECT_EQ(p.normx, 0);
        EXPECT_EQ(p.normy, 0);
        EXPECT_EQ(p.normz, 0);
    }
}

TEST(vertex_normals, faces_in_one_plane_give_their_common_normal) {
    // The 3DG1 example square, both faces in z = 0 with the first example's orientation.
    std::vector<vertex> v = {at(0, 0, 0), at(512, 0, 0), at(512, 512, 0), at(0, 512, 0)};
    std::vector<face> f = {{&v[0], &v[1], &v[2]}, {&v[0], &v[2], &v[3]}};
    compute_normals(v, f);
    for (const vertex &p : v) {
        EXPECT_EQ(p.normx, 0);
        EXPECT_EQ(p.normy, 0);
        EXPECT_EQ(p.normz, -1);
    }
}

class loaded_normals : public tesk_test::in_temp_folder {};

TEST_F(loaded_normals, a_raw_cube_gets_unit_corner_normals_pointing_outwards) {
    // A cube whose raw triangles are listed counter-clockwise seen from outside. Stored
    // crosswise, P1 P2 P3 run the other way, and the normal, (P2 - P1) x (P2 - P3), is the
    // right-handed normal of the listed order: outwards.
    write_file("cube.raw",
               "0 0 0 0 1 0 1 1 0  0 0 0 1 1 0 1 0 0\n"    // z = 0, seen from z < 0
               "0 0 1 1 0 1 1 1 1  0 0 1 1 1 1 0 1 1\n"    // z = 1
               "0 0 0 1 0 0 1 0 1  0 0 0 1 0 1 0 0 1\n"    // y = 0
               "0 1 0 0 1 1 1 1 1  0 1 0 1 1 1 1 1 0\n"    // y = 1
               "0 0 0 0 0 1 0 1 1  0 0 0 0 1 1 0 1 0\n"    // x = 0
               "1 0 0 1 1 0 1 1 1  1 0 0 1 1 1 1 0 1\n");  // x = 1
    std::strcpy(objfile, "cube.raw");
    std::vector<vertex> v(492);
    std::vector<face> f(5416);
    int32_t nov = 0, nof = 0;
    testing::internal::CaptureStdout();
    read_raw(v.data(), 492, f.data(), 5416, nov, nof);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(nov, 8);
    ASSERT_EQ(nof, 12);
    for (int32_t a = 0; a < nof; a++) calculate_N_vektor(&f[static_cast<size_t>(a)]);
    for (int32_t a = 0; a < nov; a++) calculate_points_N_vektor(&v[static_cast<size_t>(a)]);
    for (int32_t a = 0; a < nov; a++) {
        const vertex &p = v[static_cast<size_t>(a)];
        double length = std::sqrt(p.normx * p.normx + p.normy * p.normy + p.normz * p.normz);
        EXPECT_NEAR(length, 1, 1e-15) << a;
        // Away from the cube's centre (500, 500, 500), along its diagonal.
        double away = (p.globalx - 500) * p.normx + (p.globaly - 500) * p.normy + (p.globalz - 500) * p.normz;
        EXPECT_GT(away, 0) << a;
    }
}

}  // namespace
