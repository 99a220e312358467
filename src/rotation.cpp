// Turning the object and the lamp, and the map-space frames built from a direction.
#include <cmath>

#include "common.h"
#include "port/portable_math.h"

// Builds the object's and the lamp's rotations from angles, applies them to vertices, and derives
// from the lamp a halfway direction and a frame around it. The transform set by
// rotate_keeping_transform and the Hx, Hy, Hz set by compute_halfway are shared state, and
// halfway_map_space needs both up to date.
matrix transform;
double Hx, Hy, Hz;

matrix rotation_z(double t) {
    return matrix(portable::cos(t), -portable::sin(t), 0, 0, portable::sin(t), portable::cos(t), 0, 0, 0, 0, 1, 0, 0, 0,
                  0, 1);
}

matrix rotation_x(double t) {
    return matrix(1, 0, 0, 0, 0, portable::cos(t), -portable::sin(t), 0, 0, portable::sin(t), portable::cos(t), 0, 0, 0,
                  0, 1);
}

matrix rotation_y(double t) {
    return matrix(portable::cos(t), 0, portable::sin(t), 0, 0, 1, 0, 0, -portable::sin(t), 0, portable::cos(t), 0, 0, 0,
                  0, 1);
}

matrix object_rotation(double alfa, double beta, double gamma) {
    return (rotation_y(gamma) * rotation_x(beta)) * rotation_z(alfa);
}

void rotate_each(const matrix &m, vertex *vertices, int32_t no) {
    for (int16_t a = 0; a < no; a++) m.rotate(vertices + a);
}

void rotatenorm_each(const matrix &m, vertex *vertices, int32_t no) {
    for (int16_t a = 0; a < no; a++) m.rotatenorm(vertices + a);
}

void rotate_keeping_transform(vertex *vertices, int32_t no, double alfa, double beta, double gamma) {
    transform = object_rotation(alfa, beta, gamma);
    rotate_each(transform, vertices, no);
}

void rotate_lamp(vertex *lamp, double alfa, double beta) {
    // Not the program-wide transform, which belongs to the object.
    matrix turn = rotation_y(alfa) * rotation_x(beta);
    turn.rotate(lamp);
    turn.rotatenorm(lamp);
}

// Averages the lamp's normal with (0, 0, 1) and normalizes the sum, so it must follow rotate_lamp.
// A normal of (1, 0, 0) gives (0.707, 0, 0.707); (0, 0, -1) cancels out and leaves H zero.
void compute_halfway(const vertex &lamp) {
    Hx = lamp.nx / 2;
    Hy = lamp.ny / 2;
    Hz = (lamp.nz + 1) / 2;
    double len = std::sqrt(Hx * Hx + Hy * Hy + Hz * Hz);
    if (len != 0) {
        Hx /= len;
        Hy /= len;
        Hz /= len;
    }
}

// For a unit direction the rows are orthonormal, the direction itself being the third: (0.6, 0,
// 0.8) gives A = 1 and a first row of (0.8, 0, -0.6).
matrix map_space(double hx, double hy, double hz) {
    double A = std::sqrt(hx * hx + hz * hz);
    if (A == 0) A = 1;  // direction on the object's y axis: no frame exists, keep the guard
    return matrix(hz / A, 0, -hx / A, 0, -hx * hy / A, A, -hz * hy / A, 0, hx, hy, hz, 0, 0, 0, 0, 1);
}

matrix halfway_map_space() {
    vertex H{};
    H.normx = Hx;
    H.normy = Hy;
    H.normz = Hz;
    // This acts on the shared transform, not a copy, so rotate_keeping_transform must set it
    // afresh before each call.
    transform.trans();
    transform.rotatenorm(&H);
    return map_space(H.nx, H.ny, H.nz);
}
