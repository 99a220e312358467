// The single shading map and the grid all shading maps share.
#include <gtest/gtest.h>

#include <vector>

#include "initcode.h"

namespace {

class EnvMap : public testing::Test {
protected:
    void SetUp() override {
        map.assign(65536, 77);
        env_map = map.data();
        compute_env_map();
    }
    void TearDown() override { env_map = nullptr; }
    unsigned char at(int i, int j) const { return map[i * 256 + j]; }
    std::vector<unsigned char> map;
};

TEST_F(EnvMap, SampleEntries) {
    struct row {
        int i, j, value;
    } cases[] = {
        {0, 0, 0},       {0, 127, 0},     {127, 0, 0},   {255, 255, 0},  // outside the disc
        {127, 127, 250}, {128, 128, 250},                                // the highlight, capped
        {127, 110, 216}, {127, 145, 216}, {127, 90, 90}, {127, 60, 19}, {100, 150, 100},
    };
    for (const row &c : cases) EXPECT_EQ(at(c.i, c.j), c.value) << c.i << "," << c.j;
}

TEST_F(EnvMap, IsMirrorSymmetricAndNeverAbove250) {
    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 256; j++) {
            ASSERT_EQ(at(i, j), at(255 - i, j)) << i << "," << j;
            ASSERT_EQ(at(i, j), at(i, 255 - j)) << i << "," << j;
            ASSERT_LE(at(i, j), 250);
        }
}

TEST(BuildMap, GivesTheDiscValueInsideAndZeroOutside) {
    std::vector<unsigned char> map(65536, 255);  // no entry can be 255: z * 100 stays below 100
    build_map(map.data(), [](double z) { return static_cast<unsigned char>(z * 100); });
    EXPECT_EQ(map[0], 0);                 // corner: outside
    EXPECT_EQ(map[127 * 256 + 127], 99);  // z = 0.99998
    EXPECT_EQ(map[0 * 256 + 127], 0);     // x = -1, y = -0.004: just outside
    EXPECT_EQ(map[127 * 256 + 0], 0);
    // Row 64: x = -0.498, column 127: y = -0.0039: z = 0.867.
    EXPECT_EQ(map[64 * 256 + 127], 86);
    for (unsigned char e : map) ASSERT_NE(e, 255);  // every entry written
}

}  // namespace
