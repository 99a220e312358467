// teskreal: the rotated normal carried across every triangle and lit at every pixel by a
// diffuse plus specular formula; no shading map.
#include <cstdint>

#include "common.h"
#include "initcode.h"
#include "port/command_line.h"
#include "program.h"
#include "raster.h"

// Turns positions and normals alike. The rotation stays local: the program-wide transform serves
// the map space, which teskreal has none of.
void rotate_vertices(vertex *vertices, int32_t no, double alfa, double beta, double gamma) {
    matrix rotation = object_rotation(alfa, beta, gamma);
    for (int16_t a = 0; a < no; a++) {
        rotation.rotate(vertices + a);
        rotation.rotatenorm(vertices + a);
    }
}

void draw_faces(sort_face *faces, vertex *L) {
    // Every listed triangle in list order, on several threads where that pays.
    teskreal::draw_list(faces, L);
}

int main(int argc, char **argv) {
    if (int status = read_command_line(argc, argv, "teskreal"); status >= 0) return status;
    const program teskreal = {
        .row = family_row("teskreal"),
        .build_maps = nullptr,
        .rotate_vertices = rotate_vertices,
        .rotate_Vnorm = nullptr,
        .draw_faces = draw_faces,
    };
    return run_program(teskreal);
}
