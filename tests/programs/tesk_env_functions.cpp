// tesk_env's own functions: the object turn that fills transform, the map-space normals, the draw loop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"

void rotate_vertices(vertex *vertices, int32_t no, double alfa, double beta, double gamma);
void rotate_Vnorm(vertex *vertices, int32_t no);

namespace {

TEST(TeskEnvRotateVertices, TurnsEveryVertexAndKeepsTheRotation) {
    std::vector<vertex> v(3);
    v[0].globalx = 1, v[0].globaly = 2, v[0].globalz = 3;
    v[2].globalx = -4;
    rotate_vertices(v.data(), 2, 1.5707963267948966, 0, 0);
    EXPECT_NEAR(v[0].x, -2, 1e-12);
    EXPECT_NEAR(v[0].y, 1, 1e-12);
    EXPECT_NEAR(v[0].z, 3, 1e-12);
    EXPECT_EQ(v[2].x, 0.0);  // beyond the count: untouched
    matrix expected = object_rotation(1.5707963267948966, 0, 0);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(transform.m[i][j], expected.m[i][j]);
    // A count of 0 rebuilds the rotation all the same.
    rotate_vertices(v.data(), 0, 0, 0, 0);
    EXPECT_EQ(transform.m[0][0], 1.0);
    EXPECT_EQ(transform.m[0][1], 0.0);
}

TEST(TeskEnvRotateVnorm, AtRestTheMapSpaceNormalIsTheObjectNormal) {
    std::vector<vertex> v(2);
    v[0].normx = 0.6, v[0].normz = 0.8;
    v[1].normy = -1;
    rotate_vertices(v.data(), 2, 0, 0, 0);
    Hx = 0, Hy = 0, Hz = 1;
    rotate_Vnorm(v.data(), 2);
    EXPECT_EQ(v[0].nx, 0.6);
    EXPECT_EQ(v[0].ny, 0.0);
    EXPECT_EQ(v[0].nz, 0.8);
    EXPECT_EQ(v[1].ny, -1.0);
}

TEST(TeskEnvRotateVnorm, WorksInObjectSpaceWhateverTheSpin) {
    // A normal that the spin turns onto the halfway vector lands on the map centre.
    std::vector<vertex> v(1);
    v[0].normx = 1;  // turned by alfa = pi/2 about z it points along +y
    rotate_vertices(v.data(), 1, 1.5707963267948966, 0, 0);
    Hx = 0, Hy = 1, Hz = 0;
    rotate_Vnorm(v.data(), 1);
    EXPECT_NEAR(v[0].nx, 0, 1e-12);
    EXPECT_NEAR(v[0].ny, 0, 1e-12);
    EXPECT_NEAR(v[0].nz, 1, 1e-12);
}

}  // namespace
