// The main program all four share: start-up in its fixed order, the frame loop with the
// eleven keys, the frame-rate report and shutdown.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "clock.h"
#include "common.h"
#include "drawing_settings.h"
#include "graphics.h"
#include "initcode.h"
#include "keyboard.h"
#include "port/standard_output.h"
#include "program.h"
#include "vga.h"

namespace {

// A 320 by 200 frame fills 64000 bytes, which is all that to_screen copies; the last 500 of these
// lie beyond the picture.
constexpr int32_t frame_buffer_bytes = 64500;
constexpr int32_t map_bytes = 65536;
constexpr double spin_step = 0.031415926535897934;  // pi / 100 radians per key press
constexpr double lamp_step = 0.10471975511965977;   // pi / 30 radians (6 degrees) per key press

unsigned char *allocate_bytes(int32_t n) { return static_cast<unsigned char *>(farcalloc(n, 1)); }

}  // namespace

// Takes the two readings in the order start, end, and divides by whole and part seconds: 600
// frames from 1000 to 21000 give 600 / 20.0, or 30.
double frames_per_second(double frames, int32_t cstart, int32_t cend) {
    // Subtracted unsigned because the signed difference could overflow. A counter that wraps
    // during the run still gives the right time: from 2147483647 to -2147483648 is 1 ms.
    int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(cend) - static_cast<uint32_t>(cstart));
    // No millisecond passed (or the clock went back): the division has no finite value.
    if (elapsed <= 0) return 0.0;
    return frames / (elapsed / 1000.0);
}

int run_program(const program &p) {
    raster::use_drawing_settings(read_drawing_settings());  // what they say, said before the display opens
    read_inspect_setting();
    const int32_t max_vertices = p.row.max_vertices;
    const int32_t max_faces = p.row.max_faces;
    const int shading_maps = p.row.shading_maps;

    screen2 = allocate_bytes(frame_buffer_bytes);
    screen3 = allocate_bytes(frame_buffer_bytes);
    if (shading_maps >= 1) env_map = allocate_bytes(map_bytes);
    if (shading_maps >= 2) env_map2 = allocate_bytes(map_bytes);
    if (!screen2) error("not enought memory");
    if (!screen3) error("not enought memory");
    if (shading_maps >= 1 && !env_map) error("not enought memory");
    if (shading_maps >= 2 && !env_map2) error("not enought memory");

    vertex *vertices = static_cast<vertex *>(farcalloc(max_vertices, sizeof(vertex)));
    face *faces = static_cast<face *>(farcalloc(max_faces, sizeof(face)));
    // One entry more than there can be faces: readers of the draw list stop at a null address,
    // which needs a place even when every face is listed.
    sort_face *faces_for_drawing = static_cast<sort_face *>(farcalloc(max_faces + 1, sizeof(sort_face)));
    if (!vertices) error("not enought memory");
    if (!faces) error("not enought memory");
    if (!faces_for_drawing) error("not enought memory");

    int32_t no_of_vertices = 0;
    int32_t no_of_faces = 0;

    read_config();
    if (objraw != 0)
        read_raw(vertices, max_vertices, faces, max_faces, no_of_vertices, no_of_faces);
    else
        read_file(vertices, max_vertices, faces, max_faces, no_of_vertices, no_of_faces);
    // screen3 holds the background, from which to_screen refills screen2 after each frame, so it
    // must stay unchanged during the loop.
    read_picture(screen3);
    // Checked before init_gfx, while the display is still closed. The message is Polish for "file
    // damaged".
    if (no_of_vertices == 0 || no_of_faces == 0) error("plik uszkodzony");

    say_if_palette_long();
    init_gfx();
    setup_palette();

    double alfa = 0, beta = 0, gamma = 0;
    double dalfa = 0, dbeta = 0, dgamma = 0;
    vertex lamp{};
    lamp.globalx = 0;
    lamp.globaly = 0;
    lamp.globalz = -300;
    lamp.normx = 0;
    lamp.normy = 0;
    lamp.normz = 1;
    double lamp_alfa = 0, lamp_beta = 0;
    const double lamp_dalfa = lamp_step, lamp_dbeta = lamp_step;

    for (int32_t a = 0; a < no_of_faces; a++) calculate_N_vektor(faces + a);
    for (int32_t a = 0; a < no_of_vertices; a++) calculate_points_N_vektor(vertices + a);
    if (p.build_maps) p.build_maps();

    // Read after the loading and the map building, so that the average covers the loop alone.
    int32_t cstart = clock_ms();
    double frames = 0;

    for (;;) {
        // The keys change these steps, not the angles: after one press of f, alfa gains pi / 100
        // every frame, a full turn in 200 frames, until r takes it back.
        alfa += dalfa;
        beta += dbeta;
        gamma += dgamma;
        // The lamp moves first because the halfway vector and the drawing use its new place. The
        // vertices turn before rotate_Vnorm, since teskenv2's version uses the transform left by
        // that step.
        rotate_lamp(&lamp, lamp_alfa, lamp_beta);
        p.rotate_vertices(vertices, no_of_vertices, alfa, beta, gamma);
        if (p.rotate_Vnorm) {
            compute_halfway(lamp);
            p.rotate_Vnorm(vertices, no_of_vertices, lamp);
        }
        // Projected before drawing, as the bands are laid out from the corners' drawx and drawy.
        for (int32_t a = 0; a < no_of_vertices; a++) to_2d(vertices + a);
        int32_t ile_sort = test_visibility(faces, faces_for_drawing, no_of_faces);
        sort_draw_list(faces_for_drawing, ile_sort);

        // Exactly one of the two draw_light calls runs in a frame, z = 0 going to the later one.
        // story_text in inspect.cpp repeats this test and must change with it.
        if (lamp.z > 0) draw_light(lamp);
        p.draw_faces(faces_for_drawing, &lamp);
        if (lamp.z <= 0) draw_light(lamp);
        // Has to come before to_screen, which overwrites the screen2 pixels the story reads.
        // frames is not yet raised, hence the 1: the first frame is number 1.
        inspect_drawn_frame(frames + 1, p, faces_for_drawing, faces, lamp);

        // Waits for a retrace to begin, then for it to end, so at most one frame is shown per
        // retrace.
        while ((inportb(vga_status_port) & vga_retrace_bit) == 0) {
        }
        while ((inportb(vga_status_port) & vga_retrace_bit) != 0) {
        }
        to_screen();
        frames += 1;

        // getch is called only when a key is waiting, so the animation never stops for input; one
        // key at most is taken per frame.
        if (kbhit()) {
            int16_t c = static_cast<int16_t>(getch());
            if (c == 'a') break;
            switch (c) {
            // The lamp keys move the angle itself, once per press: 60 presses of k bring it full
            // circle.
            case 'k': lamp_alfa += lamp_dalfa; break;
            case ';': lamp_alfa -= lamp_dalfa; break;
            case 'o': lamp_beta -= lamp_dbeta; break;
            case 'l': lamp_beta += lamp_dbeta; break;
            case 'f': dalfa += spin_step; break;
            case 'r': dalfa -= spin_step; break;
            case 'g': dbeta += spin_step; break;
            case 't': dbeta -= spin_step; break;
            case 'h': dgamma += spin_step; break;
            case 'y': dgamma -= spin_step; break;
            default: break;
            }
        }
    }

    // Read before the display closes, to keep that time out of the average.
    int32_t cend = clock_ms();
    closegraph();
    std::printf("Average frames per second: %f\n", frames_per_second(frames, cstart, cend));
    const int output_status = standard_output_status(0);

    farfree(screen2);
    farfree(screen3);
    farfree(env_map);
    farfree(env_map2);
    farfree(vertices);
    farfree(faces);
    farfree(faces_for_drawing);
    // These pointers are shared across files, so they are cleared once their memory is freed.
    screen2 = screen3 = env_map = env_map2 = nullptr;

    announce_last_key();
    getch();
    // 0, unless frames that were to be captured were lost (said after the report) or the report
    // itself was (said at once), which wins.
    const int graphics_status = graphics_exit_status();
    return output_status != 0 ? output_status : graphics_status;
}
