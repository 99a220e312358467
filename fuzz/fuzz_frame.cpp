// Fuzzes the whole frame pipeline on a fuzzed mesh, spin and lamp: normals, rotation, map
// spaces, projection, visibility and sort, the lamp marker and one frame of each program's pixel
// rule.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "common.h"
#include "fuzz_support.h"
#include "initcode.h"
#include "raster.h"

namespace {

// Reads the next value from the input, or zero once it is used up.
struct input {
    const uint8_t *data;
    size_t size;
    template <class T>
    T next() {
        T v{};
        size_t n = size < sizeof v ? size : sizeof v;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
    // Any finite double: the readers never load anything else.
    double finite() {
        double v = next<double>();
        return std::isfinite(v) ? v : 0.0;
    }
};

std::vector<unsigned char> draw(64500), background(64500), map1(65536), map2(65536);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool maps_built = false;
    screen2 = draw.data();
    screen3 = background.data();
    env_map = map1.data();
    env_map2 = map2.data();
    if (!maps_built) {
        compute_env_map();
        build_map(env_map2, [](double z) { return static_cast<unsigned char>(static_cast<int16_t>(z * z * 40)); });
        maps_built = true;
    }

    input in{data, size};
    const int32_t nov = 1 + in.next<uint8_t>() % 48;
    const int32_t nof = 1 + in.next<uint8_t>() % 64;
    double alfa = in.finite(), beta = in.finite(), gamma = in.finite();
    double lamp_alfa = in.finite(), lamp_beta = in.finite();
    const family_member &program = family[in.next<uint8_t>() % std::size(family)];
    std::vector<vertex> vertices(nov);
    std::vector<face> faces(nof);
    std::vector<sort_face> list(nof + 1);
    for (vertex &v : vertices) {
        // Mostly mesh-sized coordinates, sometimes anything finite.
        uint8_t kind = in.next<uint8_t>();
        for (double *c : {&v.globalx, &v.globaly, &v.globalz})
            *c = kind & 1 ? in.finite() : static_cast<double>(in.next<int16_t>()) / 16.0;
    }
    for (face &f : faces) {
        f.P1 = &vertices[in.next<uint8_t>() % nov];
        f.P2 = &vertices[in.next<uint8_t>() % nov];
        f.P3 = &vertices[in.next<uint8_t>() % nov];
    }

    for (face &f : faces) calculate_N_vektor(&f);
    for (vertex &v : vertices) calculate_points_N_vektor(&v);

    vertex lamp{};
    lamp.globalz = -300;
    lamp.normz = 1;
    rotate_lamp(&lamp, lamp_alfa, lamp_beta);
    // Each program's rotate_vertices and rotate_Vnorm, by the normals its pixel rule reads.
    transform = object_rotation(alfa, beta, gamma);
    for (vertex &v : vertices) transform.rotate(&v);
    switch (program.rule) {
    case pixel_rule::tesk_env:
    case pixel_rule::teskfake:
    case pixel_rule::teskenv2: {
        compute_halfway(lamp);
        matrix M = halfway_map_space();
        for (vertex &v : vertices) M.rotatenorm(&v);
        if (program.rule == pixel_rule::teskenv2) {
            vertex H{};
            H.normx = lamp.nx, H.normy = lamp.ny, H.normz = lamp.nz;
            transform.rotatenorm(&H);
            matrix M1 = map_space(H.nx, H.ny, H.nz);
            for (vertex &v : vertices) M1.rotatenorm2(&v);
        }
        break;
    }
    case pixel_rule::teskreal:
        for (vertex &v : vertices) transform.rotatenorm(&v);  // the view-space normals themselves
        break;
    }
    for (vertex &v : vertices) to_2d(&v);
    int32_t count = test_visibility(faces.data(), list.data(), nof);
    require(count >= 0 && count <= nof && list[count].address == nullptr, "draw list out of shape");
    sort_draw_list(list.data(), count);
    if (lamp.z > 0) draw_light(lamp);
    for (int32_t i = 0; list[i].address; i++) {
        face *f = list[i].address;
        draw_triangle(program.rule, f->P1, f->P2, f->P3, &lamp);
    }
    if (lamp.z <= 0) draw_light(lamp);
    for (int a = 0; a < 64000; a++) require(draw[a] <= 250, "a colour above 250");
    require(draw[0] == 0, "column 0 of row 0 written");
    std::memset(draw.data(), 0, draw.size());
    return 0;
}
