// teskreal's own object turn, which turns the normals with the positions.
#include <gtest/gtest.h>

#include <vector>

#include "common.h"

// Checks that rotate_vertices applies one rotation both to the position, read from globalx and its
// fellows, and to the model normal, and that it does not touch the global transform.
void rotate_vertices(vertex *vertices, int32_t no, double alfa, double beta, double gamma);

namespace {

TEST(TeskRealRotateVertices, NormalsTurnLikePoints) {
    std::vector<vertex> v(1);
    v[0].globalx = 1, v[0].globaly = 2, v[0].globalz = 3;
    v[0].normz = 1;
    rotate_vertices(v.data(), 1, 0, 0, 0);
    EXPECT_EQ(v[0].nx, 0.0);
    EXPECT_EQ(v[0].ny, 0.0);
    EXPECT_EQ(v[0].nz, 1.0);
    // The quarter turn takes z to x and x to -z, so the point (1, 2, 3) ends with x = 3 and z =
    // -1.
    rotate_vertices(v.data(), 1, 0, 0, 1.5707963267948966);
    EXPECT_NEAR(v[0].nx, 1, 1e-12);
    EXPECT_NEAR(v[0].ny, 0, 1e-12);
    EXPECT_NEAR(v[0].nz, 0, 1e-12);
    EXPECT_NEAR(v[0].x, 3, 1e-12);
    EXPECT_NEAR(v[0].z, -1, 1e-12);
    EXPECT_EQ(v[0].normz, 1.0);  // the model normal stays
}

TEST(TeskRealRotateVertices, LeavesTheProgramWideTransformAlone) {
    transform = matrix();
    std::vector<vertex> v(1);
    rotate_vertices(v.data(), 1, 0.3, 0.2, 0.1);
    for (auto &row : transform.m)
        for (double e : row) EXPECT_EQ(e, 0.0);
}

}  // namespace
