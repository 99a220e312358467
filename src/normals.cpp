// Vertex normals: every face's unit normal summed into its corners, then each sum normalised.
#include <cmath>

#include "initcode.h"

namespace {

void add_to_normal_sum(vertex *P, double Nx, double Ny, double Nz) {
    P->normx += Nx;
    P->normy += Ny;
    P->normz += Nz;
}

}  // namespace

void calculate_N_vektor(face *f) {
    double X1 = f->P1->globalx, Y1 = f->P1->globaly, Z1 = f->P1->globalz;
    double X2 = f->P2->globalx, Y2 = f->P2->globaly, Z2 = f->P2->globalz;
    double X3 = f->P3->globalx, Y3 = f->P3->globaly, Z3 = f->P3->globalz;

    // Both edges end at P2: from P1 and from P3.
    double Xa = X2 - X1, Ya = Y2 - Y1, Za = Z2 - Z1;
    double Xb = X2 - X3, Yb = Y2 - Y3, Zb = Z2 - Z3;

    double Nx = Yb * Za - Ya * Zb;
    double Ny = Xa * Zb - Xb * Za;
    double Nz = Xb * Ya - Xa * Yb;

    double dl = std::sqrt(Nx * Nx + Ny * Ny + Nz * Nz);
    if (dl == 0) {
        Nx = Ny = Nz = 0;
    } else {
        // The minus sign makes this the unit vector of (P2 - P1) x (P2 - P3).
        Nx /= -dl;
        Ny /= -dl;
        Nz /= -dl;
    }

    add_to_normal_sum(f->P1, Nx, Ny, Nz);
    add_to_normal_sum(f->P2, Nx, Ny, Nz);
    add_to_normal_sum(f->P3, Nx, Ny, Nz);
}

void calculate_points_N_vektor(vertex *P) {
    double dl = std::sqrt(P->normx * P->normx + P->normy * P->normy + P->normz * P->normz);
    // Only an exact zero is special: the vertex keeps the zero vector.
    if (dl != 0) {
        P->normx /= dl;
        P->normy /= dl;
        P->normz /= dl;
    }
}
