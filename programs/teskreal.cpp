// teskreal: the rotated normal carried across every triangle and lit at every pixel by a
// diffuse plus specular formula; no shading map.
#include <cstdint>

#include "common.h"
#include "initcode.h"
#include "program.h"
#include "raster.h"

// Turns positions and normals alike; the rotation stays local, there is no map space to serve.
void rotate_vertices(vertex *vertices, int32_t no, double alfa, double beta, double gamma) {
    matrix transform = object_rotation(alfa, beta, gamma);
    for (int16_t a = 0; a < no; a++) {
        transform.rotate(vertices + a);
        transform.rotatenorm(vertices + a);
    }
}

void draw_faces(sort_face *faces, vertex *L) {
    // Every listed triangle in list order, on several threads where that pays.
    teskreal::draw_list(faces, L);
}

int main() {
    const program teskreal = {
        .max_vertices = 492,
        .max_faces = 5416,
        .shading_maps = 0,
        .build_maps = nullptr,
        .rotate_vertices = rotate_vertices,
        .rotate_Vnorm = nullptr,
        .draw_faces = draw_faces,
    };
    return run_program(teskreal);
}
