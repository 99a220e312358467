// teskenv2: two shading maps, a highlight keyed to the halfway vector and a diffuse map keyed
// to the lamp direction, added at every pixel.
#include <cstdint>

#include "common.h"
#include "initcode.h"
#include "port/command_line.h"
#include "port/portable_math.h"
#include "program.h"
#include "raster.h"

// The highlight map: min(250, trunc(250 z^45)), a narrow highlight with no broad term.
void compute_env_map1() {
    build_map(env_map, [](double z) {
        double m = 45;
        double z1 = portable::pow(z, m);
        int16_t col = static_cast<int16_t>(250 * z1);
        if (col > 250) col = 250;
        return static_cast<unsigned char>(col);
    });
}

// The diffuse map: trunc(40 z^2), from 0 to 39.
void compute_env_map2() {
    build_map(env_map2, [](double z) { return static_cast<unsigned char>(static_cast<int16_t>(z * z * 40)); });
}

void rotate_vertices(vertex *vertices, int32_t no, double alfa, double beta, double gamma) {
    rotate_keeping_transform(vertices, no, alfa, beta, gamma);
}

// Both map-space normals of every vertex: around the halfway vector, and around the lamp
// direction turned back into object space by the transform as the first step left it.
void rotate_Vnorm(vertex *vertices, int32_t no, vertex L) {
    rotatenorm_each(halfway_map_space(), vertices, no);

    vertex H{};
    H.normx = L.nx;
    H.normy = L.ny;
    H.normz = L.nz;
    transform.rotatenorm(&H);
    matrix M1 = map_space(H.nx, H.ny, H.nz);
    for (int16_t a = 0; a < no; a++) M1.rotatenorm2(vertices + a);
}

void draw_faces(sort_face *faces) {
    // Every listed triangle in list order, on several threads where that pays.
    teskenv2::draw_list(faces);
}

int main(int argc, char **argv) {
    if (int status = read_command_line(argc, argv, "teskenv2"); status >= 0) return status;
    const program teskenv2 = {
        .row = family_row("teskenv2"),
        .build_maps =
            [] {
                compute_env_map1();
                compute_env_map2();
            },
        .rotate_vertices = rotate_vertices,
        .rotate_Vnorm = rotate_Vnorm,
        .draw_faces = [](sort_face *faces, vertex *) { draw_faces(faces); },
    };
    return run_program(teskenv2);
}
