// The 4 x 4 matrix: construction, the three vertex turns, transpose and product.
#include "matrix.h"

// All zeros, not the identity; operator* relies on this to build its sums.
matrix::matrix() : m{} {}

matrix::matrix(double a00, double a01, double a02, double a03, double a10, double a11, double a12, double a13,
               double a20, double a21, double a22, double a23, double a30, double a31, double a32, double a33)
    : m{{a00, a01, a02, a03}, {a10, a11, a12, a13}, {a20, a21, a22, a23}, {a30, a31, a32, a33}} {}

// Uses only the upper left 3 x 3 part and leaves globalx, globaly and globalz as they were, so
// repeated turns gather no rounding error.
void matrix::rotate(vertex *p) const {
    p->x = m[0][0] * p->globalx + m[0][1] * p->globaly + m[0][2] * p->globalz;
    p->y = m[1][0] * p->globalx + m[1][1] * p->globaly + m[1][2] * p->globalz;
    p->z = m[2][0] * p->globalx + m[2][1] * p->globaly + m[2][2] * p->globalz;
}

void matrix::rotatenorm(vertex *p) const {
    p->nx = m[0][0] * p->normx + m[0][1] * p->normy + m[0][2] * p->normz;
    p->ny = m[1][0] * p->normx + m[1][1] * p->normy + m[1][2] * p->normz;
    p->nz = m[2][0] * p->normx + m[2][1] * p->normy + m[2][2] * p->normz;
}

// Same turn as rotatenorm but into a second set of fields, so a vertex can hold two turned normals
// at once.
void matrix::rotatenorm2(vertex *p) const {
    p->nx2 = m[0][0] * p->normx + m[0][1] * p->normy + m[0][2] * p->normz;
    p->ny2 = m[1][0] * p->normx + m[1][1] * p->normy + m[1][2] * p->normz;
    p->nz2 = m[2][0] * p->normx + m[2][1] * p->normy + m[2][2] * p->normz;
}

void matrix::trans() {
    // Visits only the pairs below the diagonal; going over the whole matrix would swap each pair
    // back.
    for (int i = 1; i < 4; i++)
        for (int j = 0; j < i; j++) swapel(m[i][j], m[j][i]);
}

// With rotate's row-by-column convention, M1 * M2 turns a vertex by M2 first, then by M1.
matrix operator*(matrix M1, matrix M2) {
    matrix M;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) M.m[i][j] = M1.m[i][k] * M2.m[k][j] + M.m[i][j];
    return M;
}

void swapel(double &p, double &q) {
    double temp = p;
    p = q;
    q = temp;
}
