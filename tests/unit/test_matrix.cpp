// The matrix: construction order, the three vertex turns, transpose and product.
#include <gtest/gtest.h>

#include "matrix.h"

namespace {

// Checks the matrix with exact comparisons on small hand-made values. Each element of the counting
// matrix equals its own index, 4 * row + column, so a misplaced one shows at once, while the
// identity shows what an operation leaves alone. The turns read a vertex's global or norm members
// and write the results to separate members of the same vertex, so the tests can check sources and
// targets side by side.
matrix counting() { return matrix(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
matrix identity() { return matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

void expect_equal(const matrix &a, const matrix &b) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(a.m[i][j], b.m[i][j]) << "element " << i << "," << j;
}

// The fractions are sums of powers of two, so the products stay exact and EXPECT_EQ is enough. The
// braces zero every member not set here, which lets a test tell an unwritten target from a written
// one.
vertex sample_vertex() {
    vertex v{};
    v.globalx = 1.5, v.globaly = -2, v.globalz = 3;
    v.normx = 0.25, v.normy = 0.5, v.normz = -0.75;
    v.drawx = 7, v.drawy = 8;
    return v;
}

TEST(Matrix, DefaultIsZeroAndTurnsEverythingToTheOrigin) {
    matrix z;
    for (auto &row : z.m)
        for (double e : row) EXPECT_EQ(e, 0.0);
    vertex v = sample_vertex();
    z.rotate(&v);
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 0.0);
}

TEST(Matrix, SixteenValuesAreStoredRowByRow) {
    matrix c = counting();
    for (int k = 0; k < 16; k++) EXPECT_EQ(c.m[k / 4][k % 4], k);
}

TEST(Matrix, IdentityTurnsLeaveSourcesAndOtherMembersAlone) {
    vertex v = sample_vertex();
    identity().rotate(&v);
    identity().rotatenorm(&v);
    identity().rotatenorm2(&v);
    EXPECT_EQ(v.x, 1.5);
    EXPECT_EQ(v.y, -2.0);
    EXPECT_EQ(v.z, 3.0);
    EXPECT_EQ(v.nx, 0.25);
    EXPECT_EQ(v.ny, 0.5);
    EXPECT_EQ(v.nz, -0.75);
    EXPECT_EQ(v.nx2, 0.25);
    EXPECT_EQ(v.nz2, -0.75);
    EXPECT_EQ(v.globalx, 1.5);
    EXPECT_EQ(v.normz, -0.75);
    EXPECT_EQ(v.drawx, 7);
    EXPECT_EQ(v.drawy, 8);
}

// The zero checks mean something because row 0 would give 0 * 0.25 + 1 * 0.5 + 2 * -0.75 = -1, so
// a turn that wrote the other's target would show.
TEST(Matrix, EachTurnWritesOnlyItsOwnTargets) {
    vertex v = sample_vertex();
    counting().rotatenorm(&v);
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.nx2, 0.0);
    // Row 1 of the counting matrix: 4 * 0.25 + 5 * 0.5 + 6 * -0.75.
    EXPECT_EQ(v.ny, 4 * 0.25 + 5 * 0.5 + 6 * -0.75);
    vertex w = sample_vertex();
    counting().rotatenorm2(&w);
    EXPECT_EQ(w.nx, 0.0);
    EXPECT_EQ(w.nz2, 8 * 0.25 + 9 * 0.5 + 10 * -0.75);
}

TEST(Matrix, FourthColumnIsNoTranslation) {
    matrix with = identity();
    // Were the column added as a translation, x would come out as 1.5 + 5 = 6.5 instead of 1.5.
    with.m[0][3] = 5, with.m[1][3] = 6, with.m[2][3] = 7;
    with.m[3][0] = 9;  // nor does the fourth row take part
    vertex a = sample_vertex(), b = sample_vertex();
    with.rotate(&a);
    identity().rotate(&b);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

TEST(Matrix, TransposeSwapsAllOffDiagonalElementsAndUndoesItself) {
    matrix t = counting();
    t.trans();
    // Element 1,2 must now hold 4 * 2 + 1 = 9, which counting() keeps at 2,1.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(t.m[i][j], 4 * j + i);
    t.trans();
    expect_equal(t, counting());
}

TEST(Matrix, ProductWithIdentityOnEitherSide) {
    expect_equal(counting() * identity(), counting());
    expect_equal(identity() * counting(), counting());
}

TEST(Matrix, ProductIsRowsTimesColumnsAndMayBeAssignedToAnOperand) {
    matrix a = counting();
    matrix b = counting();
    b.trans();
    // Starts at zero by the default constructor, which the += below relies on.
    matrix expected;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) expected.m[i][j] += a.m[i][k] * b.m[k][j];
    // The target is also the left operand, so the product must not read elements already
    // overwritten.
    a = a * b;
    expect_equal(a, expected);
    // Column 1 of the transposed b is row 1 of the counting matrix, 4 to 7, giving 38.
    EXPECT_EQ(a.m[0][1], 0 * 4 + 1 * 5 + 2 * 6 + 3 * 7);
}

TEST(Matrix, SwapelExchanges) {
    double p = 1, q = 2;
    swapel(p, q);
    EXPECT_EQ(p, 2);
    EXPECT_EQ(q, 1);
}

}  // namespace
