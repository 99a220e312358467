// tesk_env: the spinning object shaded from one shading map whose coordinates are carried
// linearly across every triangle.
#include <cstdint>

#include "common.h"
#include "initcode.h"
#include "port/command_line.h"
#include "program.h"
#include "raster.h"

void rotate_vertices(vertex *vertices, int32_t no, double alfa, double beta, double gamma) {
    rotate_keeping_transform(vertices, no, alfa, beta, gamma);
}

// Every vertex normal in the map space of the halfway vector.
void rotate_Vnorm(vertex *vertices, int32_t no) { rotatenorm_each(halfway_map_space(), vertices, no); }

void draw_faces(sort_face *faces) {
    // Every listed triangle in list order, on several threads where that pays.
    tesk_env::draw_list(faces);
}

int main(int argc, char **argv) {
    if (int status = read_command_line(argc, argv, "tesk_env"); status >= 0) return status;
    const program tesk_env = {
        .row = family_row("tesk_env"),
        .build_maps = compute_env_map,
        .rotate_vertices = rotate_vertices,
        .rotate_Vnorm = [](vertex *vertices, int32_t no, vertex) { rotate_Vnorm(vertices, no); },
        .draw_faces = [](sort_face *faces, vertex *) { draw_faces(faces); },
    };
    return run_program(tesk_env);
}
