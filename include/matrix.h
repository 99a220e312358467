// The 4 x 4 matrix of doubles that turns vertices and builds map-space frames.
#pragma once

#include "datatype.h"

class matrix {
public:
    double m[4][4];

    matrix();
    // The sixteen values in reading order: the k-th goes to m[k / 4][k % 4].
    matrix(double a00, double a01, double a02, double a03, double a10, double a11, double a12, double a13, double a20,
           double a21, double a22, double a23, double a30, double a31, double a32, double a33);

    // (x, y, z) = upper-left 3 x 3 applied to (globalx, globaly, globalz).
    void rotate(vertex *p) const;
    // (nx, ny, nz) = upper-left 3 x 3 applied to (normx, normy, normz).
    void rotatenorm(vertex *p) const;
    // (nx2, ny2, nz2) = upper-left 3 x 3 applied to (normx, normy, normz).
    void rotatenorm2(vertex *p) const;
    // Transposes all sixteen elements in place.
    void trans();
};

// The full 4 x 4 product M1 . M2; both taken by value so a product may be assigned to an operand.
matrix operator*(matrix M1, matrix M2);

void swapel(double &p, double &q);
