// teskenv2's own functions: the highlight and diffuse maps, and both map-space normals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "initcode.h"

// Checks the two 256 by 256 shading maps and the two normals that rotate_Vnorm leaves in a vertex:
// nx, ny, nz for the first map and nx2, ny2, nz2 for the second. The map tests work through the
// globals env_map and env_map2, which the fixture points at its own buffers. The normal tests call
// rotate_vertices first, then set the globals Hx, Hy and Hz, and call rotate_Vnorm last.
void compute_env_map1();
void compute_env_map2();
void rotate_vertices(vertex *vertices, int32_t no, double alfa, double beta, double gamma);
void rotate_Vnorm(vertex *vertices, int32_t no, vertex L);

namespace {

class DualMaps : public testing::Test {
protected:
    void SetUp() override {
        // 77 lies above the diffuse bound of 40, so an entry of second left unwritten fails the
        // bound test; in first only the sampled entries would show it.
        first.assign(65536, 77);
        second.assign(65536, 77);
        env_map = first.data();
        env_map2 = second.data();
        compute_env_map1();
        compute_env_map2();
    }
    void TearDown() override { env_map = env_map2 = nullptr; }
    std::vector<unsigned char> first, second;
};

TEST_F(DualMaps, SampleEntries) {
    // A -1 means that value is not checked. The entry read is i * 256 + j: {127, 110} is entry
    // 32622.
    struct row {
        int i, j, highlight, diffuse;
    } cases[] = {
        {127, 127, 249, 39}, {128, 128, 249, 39}, {127, 110, 162, 39}, {127, 90, 32, 36},
        {127, 60, 0, 28},    {100, 150, 40, -1},  {64, 64, -1, 20},    {30, 127, -1, 16},
        {127, 10, -1, 6},    {0, 0, 0, 0},        {127, 0, 0, 0},
    };
    for (const row &c : cases) {
        if (c.highlight >= 0) {
            EXPECT_EQ(first[c.i * 256 + c.j], c.highlight) << c.i << "," << c.j;
        }
        if (c.diffuse >= 0) {
            EXPECT_EQ(second[c.i * 256 + c.j], c.diffuse) << c.i << "," << c.j;
        }
    }
}

TEST_F(DualMaps, HighlightNeverReaches250AndDiffuseStaysBelow40) {
    for (int e = 0; e < 65536; e++) {
        ASSERT_LT(first[e], 250) << e;
        ASSERT_LT(second[e], 40) << e;
    }
}

vertex lamp_with_direction(double x, double y, double z) {
    vertex L{};
    L.nx = x, L.ny = y, L.nz = z;
    return L;
}

TEST(TeskEnv2RotateVnorm, AtRestBothMapSpacesAreTheObjectSpace) {
    std::vector<vertex> v(1);
    v[0].normx = 0.6, v[0].normz = 0.8;
    rotate_vertices(v.data(), 1, 0, 0, 0);
    Hx = 0, Hy = 0, Hz = 1;
    rotate_Vnorm(v.data(), 1, lamp_with_direction(0, 0, 1));
    EXPECT_EQ(v[0].nx, 0.6);
    EXPECT_EQ(v[0].nz, 0.8);
    EXPECT_EQ(v[0].nx2, 0.6);
    EXPECT_EQ(v[0].ny2, 0.0);
    EXPECT_EQ(v[0].nz2, 0.8);
}

TEST(TeskEnv2RotateVnorm, LampOnTheXAxis) {
    std::vector<vertex> v(1);
    v[0].normz = 1;
    rotate_vertices(v.data(), 1, 0, 0, 0);
    // H is the unit vector halfway between the lamp on +x and the view axis +z: (1, 0, 1) scaled
    // by s.
    const double s = std::sqrt(0.5);
    Hx = s, Hy = 0, Hz = s;
    rotate_Vnorm(v.data(), 1, lamp_with_direction(1, 0, 0));
    EXPECT_NEAR(v[0].nx, -s, 1e-12);
    EXPECT_NEAR(v[0].ny, 0, 1e-12);
    EXPECT_NEAR(v[0].nz, s, 1e-12);
    EXPECT_NEAR(v[0].nx2, -1, 1e-12);
    EXPECT_NEAR(v[0].ny2, 0, 1e-12);
    EXPECT_NEAR(v[0].nz2, 0, 1e-12);
}

TEST(TeskEnv2RotateVnorm, TheLampIsTurnedBackByTheTransposeOnce) {
    // Spin the object a quarter turn about y: a lamp along +x in view space is along +z in
    // object space, so the object's +z normal sits at the centre of the second map.
    std::vector<vertex> v(1);
    v[0].normz = 1;
    rotate_vertices(v.data(), 1, 0, 0, 1.5707963267948966);
    Hx = 0, Hy = 0, Hz = 1;
    rotate_Vnorm(v.data(), 1, lamp_with_direction(1, 0, 0));
    // A lamp turned the wrong way would give nz2 = -1, and one turned twice or not at all 0.
    EXPECT_NEAR(v[0].nx2, 0, 1e-12);
    EXPECT_NEAR(v[0].ny2, 0, 1e-12);
    EXPECT_NEAR(v[0].nz2, 1, 1e-12);
}

}  // namespace
