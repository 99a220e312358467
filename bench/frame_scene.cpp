// Scenes for the frame benchmarks, and the four programs' frame steps on them.
#include "frame_scene.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "drawing_settings.h"
#include "initcode.h"
#include "program.h"
#include "raster.h"

namespace {

// The drawing settings from the environment, taken as the programs take them before any frame is
// timed: TESK_THREADS=1 times one thread, TESK_SIMD narrower lanes.
[[maybe_unused]] const bool settings_taken = [] {
    // Runs as the initialiser of a namespace constant, hence during static initialisation and
    // ahead of the benchmark loop.
    raster::use_drawing_settings(read_drawing_settings());
    return true;
}();

// The largest capacities of the four programs.
constexpr int32_t max_vertices = 496;
constexpr int32_t max_faces = 5458;
// In radians, so 200 steps make a full turn: frame 20 stands at 36 degrees and frame 35 at 63.
constexpr double spin_step = 0.031415926535897934;

// Sizes everything before any face is built. Faces hold raw pointers into the vertices, so that
// vector must not grow afterwards. Moving a scene keeps the pointers good, but a copied scene's
// faces still point into the original. The draw list gets one entry more than there are faces,
// since draw_list is handed the list without a count.
void allocate(frame_scene &s, size_t nv, size_t nf) {
    s.vertices.assign(nv, vertex{});
    s.faces.assign(nf, face{});
    s.list.assign(nf + 1, sort_face{});
    s.draw.assign(64500, 0);
    s.background.assign(64500, 0);
    s.map1.assign(65536, 0);
    s.map2.assign(65536, 0);
    s.lamp.globalz = -300;
    s.lamp.normz = 1;
}

// Works on finished geometry: face normals come first, then the vertex normals, then the maps. The
// install call must precede the map building, which goes through the global map pointers and not
// through the scene.
void normals_and_maps(frame_scene &s) {
    for (int32_t a = 0; a < s.no_of_faces; a++) calculate_N_vektor(&s.faces[a]);
    for (int32_t a = 0; a < s.no_of_vertices; a++) calculate_points_N_vektor(&s.vertices[a]);
    s.install();
    compute_env_map();
    // The second map only needs bytes of the kind teskenv2's diffuse map holds, 0 to 39.
    build_map(env_map2, [](double z) { return static_cast<unsigned char>(z * z * 40); });
}

}  // namespace

frame_scene frame_scene::bundled(const std::string &name) {
    // The vectors keep the full capacity while the readers set how many entries are used, so later
    // loops run to no_of_vertices and no_of_faces, not to the vector sizes.
    frame_scene s;
    allocate(s, max_vertices, max_faces);
    std::string folder = std::string(TESK_SOURCE_DIR) + "/scenes/" + name;
    char here[4096];
    // The readers take no path, so the process enters the scene's folder and goes back afterwards;
    // a failure of either step ends the run.
    if (!getcwd(here, sizeof here) || chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", folder.c_str());
        std::exit(1);
    }
    read_config();
    if (objraw != 0)
        read_raw(s.vertices.data(), max_vertices, s.faces.data(), max_faces, s.no_of_vertices, s.no_of_faces);
    else
        read_file(s.vertices.data(), max_vertices, s.faces.data(), max_faces, s.no_of_vertices, s.no_of_faces);
    read_picture(s.background.data());
    if (chdir(here) != 0) std::exit(1);
    normals_and_maps(s);
    return s;
}

frame_scene frame_scene::torus(int around, int across, double grow) {
    frame_scene s;
    const int nv = around * across, nf = 2 * around * across;
    allocate(s, static_cast<size_t>(nv), static_cast<size_t>(nf));
    // Ring and tube radii of the bundled torus after its loading scale.
    const double ring = 373.5 * grow, tube = 138.0 * grow, pi = 3.141592653589793;
    for (int a = 0; a < around; a++)
        for (int b = 0; b < across; b++) {
            // Vertex (a, b) sits at index a * across + b; the face loop below relies on this
            // numbering.
            double u = 2 * pi * a / around, v = 2 * pi * b / across;
            vertex &P = s.vertices[static_cast<size_t>(a * across + b)];
            P.globalx = (ring + tube * std::cos(v)) * std::cos(u);
            P.globaly = (ring + tube * std::cos(v)) * std::sin(u);
            P.globalz = tube * std::sin(v);
        }
    int f = 0;
    auto add = [&](int i, int j, int k) {
        // Wound so that (P2 - P1) x (P2 - P3) points into the tube, as the programs' meshes are:
        // the faces towards the eye then run counter-clockwise on the screen.
        const vertex &A = s.vertices[i], &B = s.vertices[j], &C = s.vertices[k];
        double ax = B.globalx - A.globalx, ay = B.globaly - A.globaly, az = B.globalz - A.globalz;
        double bx = B.globalx - C.globalx, by = B.globaly - C.globaly, bz = B.globalz - C.globalz;
        double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        double cx = (A.globalx + B.globalx + C.globalx) / 3, cy = (A.globaly + B.globaly + C.globaly) / 3;
        double cz = (A.globalz + B.globalz + C.globalz) / 3, d = std::hypot(cx, cy);
        // Vector from the triangle's centroid to the nearest point of the ring's centre circle.
        // With grow 1 and a centroid at (500, 0, 0) it is (-126.5, 0, 0). A positive dot product
        // with the normal means the normal already points into the tube; otherwise swapping the
        // last two corners reverses it.
        double ix = ring * cx / d - cx, iy = ring * cy / d - cy, iz = -cz;
        bool inwards = nx * ix + ny * iy + nz * iz > 0;
        s.faces[static_cast<size_t>(f++)] = inwards ? face{&s.vertices[i], &s.vertices[j], &s.vertices[k]}
                                                    : face{&s.vertices[i], &s.vertices[k], &s.vertices[j]};
    };
    for (int a = 0; a < around; a++)
        for (int b = 0; b < across; b++) {
            // The remainders close the surface in both directions. For 16 x 15, the cell a = 15, b
            // = 14 has p = 239, q = 14, p2 = 225 and q2 = 0. Its two triangles share the diagonal
            // from p to q2.
            int p = a * across + b, q = ((a + 1) % around) * across + b;
            int p2 = a * across + (b + 1) % across, q2 = ((a + 1) % around) * across + (b + 1) % across;
            add(p, q, q2);
            add(p, q2, p2);
        }
    s.no_of_vertices = nv;
    s.no_of_faces = nf;
    normals_and_maps(s);
    return s;
}

frame_scene frame_scene::fan_far_left(int faces) {
    frame_scene s;
    allocate(s, static_cast<size_t>(2 * faces + 1), static_cast<size_t>(faces));
    s.spins = false;
    // At z = -1000 a point projects to (x + 159, y + 99).
    vertex &far = s.vertices[0];
    far.globalx = -32159, far.globaly = -2, far.globalz = -1000;
    for (int f = 0; f < faces; f++) {
        vertex &top = s.vertices[static_cast<size_t>(2 * f + 1)], &bottom = s.vertices[static_cast<size_t>(2 * f + 2)];
        // For 1000 faces the edges run from column 159 to just under 309, on rows 39 to 154, while
        // the shared corner lies at column -32000, row 97.
        double x = 150.0 * f / faces;
        top.globalx = bottom.globalx = x;
        top.globaly = -60, bottom.globaly = 55;
        top.globalz = bottom.globalz = -1000;
        // Far corner, bottom, top: counter-clockwise on the screen, so drawn.
        s.faces[static_cast<size_t>(f)] = face{&far, &bottom, &top};
    }
    s.no_of_vertices = 2 * faces + 1;
    s.no_of_faces = faces;
    normals_and_maps(s);
    return s;
}

frame_scene frame_scene::stacked(int faces) {
    frame_scene s;
    allocate(s, static_cast<size_t>(3 * faces), static_cast<size_t>(faces));
    s.spins = false;
    for (int f = 0; f < faces; f++) {
        // Each face has three vertices of its own, because its depth differs from its neighbours'.
        // The slanted edge still passes row 279 at column 319, so the whole 320 x 200 picture lies
        // inside.
        vertex *corner = &s.vertices[static_cast<size_t>(3 * f)];
        // At z = -1000 a point projects to (x + 159, y + 99): corners at (-41, -51), (-41, 499) and
        // (859, -51) on the screen, each face a little nearer than the one before.
        const double x[3] = {-200, -200, 700}, y[3] = {-150, 400, -150};
        for (int c = 0; c < 3; c++) {
            corner[c].globalx = x[c];
            corner[c].globaly = y[c];
            corner[c].globalz = -1000 + 0.01 * f;
        }
        s.faces[static_cast<size_t>(f)] = face{&corner[0], &corner[1], &corner[2]};
    }
    s.no_of_vertices = 3 * faces;
    s.no_of_faces = faces;
    normals_and_maps(s);
    return s;
}

// The globals point into this scene's vectors, so the scene must outlive their use, and installing
// another scene redirects them. frame() does not call this itself; its caller must.
void frame_scene::install() {
    screen2 = draw.data();
    screen3 = background.data();
    env_map = map1.data();
    env_map2 = map2.data();
}

void frame_scene::rotate(const family_member &p, int k) {
    const double angle = spins ? k * spin_step : 0;
    rotate_lamp(&lamp, 0, 0);
    // Leaves the rotation in the global transform, which the normals here and the second map's
    // frame in map_space use.
    rotate_keeping_transform(vertices.data(), no_of_vertices, angle, angle, angle);
    if (p.shading_maps == 0) rotatenorm_each(transform, vertices.data(), no_of_vertices);
}

void frame_scene::map_space(const family_member &p) {
    if (p.shading_maps == 0) return;
    compute_halfway(lamp);
    rotatenorm_each(halfway_map_space(), vertices.data(), no_of_vertices);
    if (p.shading_maps == 2) {
        // A scratch vertex carries the lamp's direction through the object's rotation: rotatenorm
        // reads normx to normz and the result is taken from nx to nz.
        vertex H{};
        H.normx = lamp.nx;
        H.normy = lamp.ny;
        H.normz = lamp.nz;
        transform.rotatenorm(&H);
        matrix M1 = ::map_space(H.nx, H.ny, H.nz);
        for (int32_t a = 0; a < no_of_vertices; a++) M1.rotatenorm2(&vertices[a]);
    }
}

void frame_scene::project() {
    for (int32_t a = 0; a < no_of_vertices; a++) to_2d(&vertices[a]);
}

// Sets the count that sort depends on, so it must run first in each frame.
void frame_scene::visibility() { count = test_visibility(faces.data(), list.data(), no_of_faces); }

void frame_scene::sort() { sort_draw_list(list.data(), count); }

void frame_scene::draw_faces(const family_member &p) { draw_list(p.rule, list.data(), &lamp); }

void frame_scene::frame(const family_member &p, int k) {
    rotate(p, k);
    map_space(p);
    project();
    visibility();
    sort();
    // A marker drawn before the triangles can be covered by them; one drawn after lies on top. The
    // test needs the lamp position that rotate has set.
    if (lamp.z > 0) draw_light(lamp);
    draw_faces(p);
    if (lamp.z <= 0) draw_light(lamp);
    to_screen();
}

// Counts a pixel once however many triangles overlap there, and leaves out the lamp marker. On
// return the draw buffer is zeroed and the list is sorted, so a caller wanting the unsorted list
// must run visibility again.
int32_t frame_scene::covered_pixels(const family_member &p, int k) {
    install();
    rotate(p, k);
    map_space(p);
    project();
    visibility();
    sort();
    // No pixel rule writes 251.
    std::fill(draw.begin(), draw.end(), 251);
    draw_faces(p);
    int32_t n = 0;
    for (int i = 0; i < 64000; i++) n += draw[static_cast<size_t>(i)] != 251;
    std::fill(draw.begin(), draw.end(), 0);
    return n;
}
