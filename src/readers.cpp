// The two object readers: the 3DG1 format with its vertex and face lists, and raw triangles
// whose shared corners are found again by a tolerance search.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common.h"
#include "initcode.h"
#include "port/text_input.h"

namespace {

// Raw coordinates are multiplied by this at load time.
constexpr double raw_scale = 1000;

[[noreturn]] void corrupt() { error("file is corrupt"); }

// A number inside a record, which must be there: a record cut short by the end of the file or
// by something that is not a number is corrupt, and so is an integer outside 32 bits.
double record_double(FILE *f) {
    double v;
    if (scan_double(f, v) != scan_status::converted) corrupt();
    return v;
}

int32_t record_int32(FILE *f) {
    int32_t v;
    if (scan_int32(f, v) != scan_status::converted) corrupt();
    return v;
}

// A coordinate that is not finite after scaling (a decimal past the double range, or one that
// the scaling takes past it) is corrupt input: nothing downstream could use it.
double finite_or_corrupt(double v) {
    if (!std::isfinite(v)) corrupt();
    return v;
}

// A 3DG1 corner index, which every later stage relies on pointing at a loaded vertex.
vertex *corner_at(vertex *vertices, int32_t nov, int32_t index) {
    if (index < 0 || index >= nov) corrupt();
    return vertices + index;
}

// The corner search of the raw reader: the first of the nov vertices whose coordinates all lie
// within 1 (scaled units, strictly) of (X, Y, Z), else a new vertex number nov.
vertex *place_corner(vertex *vertices, int32_t &nov, double X, double Y, double Z) {
    for (int32_t a = 0; a < nov; a++) {
        const vertex &v = vertices[a];
        if (v.globalx - 1 < X && v.globaly - 1 < Y && v.globalz - 1 < Z && v.globalx + 1 > X && v.globaly + 1 > Y &&
            v.globalz + 1 > Z)
            return vertices + a;
    }
    vertex *added = vertices + nov;
    added->globalx = X;
    added->globaly = Y;
    added->globalz = Z;
    nov++;
    return added;
}

}  // namespace

void read_file(vertex *vertices, int32_t maxv, face *faces, int32_t maxf, int32_t &nov, int32_t &nof) {
    std::printf("Opening object...\n");
    text_stream stream(open_text_file(objfile));
    FILE *f = stream.get();
    if (!f) error("Cannot open given file!\n");

    static const char header[] = {'3', 'D', 'G', '1', '\n'};
    for (char expected : header) {
        if (text_getc(f) != expected) error("file is corrupt\n");
    }

    int32_t count;
    switch (scan_int32(f, count)) {
    case scan_status::converted: break;
    case scan_status::end_of_input:
        // The file ends right after the header: no vertices, no faces, and no error here.
        return;
    default: corrupt();
    }
    if (count < 0) corrupt();
    if (count > maxv) error("too many vertices");
    nov = count;

    for (int32_t a = 0; a < nov; a++) {
        double x = record_double(f);
        double y = record_double(f);
        double z = record_double(f);
        vertices[a].globalx = finite_or_corrupt(x * 256 * 2);
        vertices[a].globaly = finite_or_corrupt(y * 256 * 2);
        vertices[a].globalz = finite_or_corrupt(z * 256 * 2);
    }

    while (!std::feof(f)) {
        int32_t corners;
        scan_status s = scan_int32(f, corners);
        // The face list ends at the first thing that is not a number, or with a count that
        // ends the file.
        if (s == scan_status::not_a_number || s == scan_status::end_of_input || std::feof(f)) break;
        if (s == scan_status::out_of_range) corrupt();
        if (corners != 3) error("faces may be only from triangles!");

        int32_t i1 = record_int32(f);
        int32_t i2 = record_int32(f);
        int32_t i3 = record_int32(f);
        record_int32(f);  // the fourth integer must be there; its value is not used

        face &t = faces[nof];
        t.P1 = corner_at(vertices, nov, i1);
        t.P2 = corner_at(vertices, nov, i2);
        t.P3 = corner_at(vertices, nov, i3);
        nof++;
        if (nof >= maxf - 1) error("too many faces");
    }
}

void read_raw(vertex *vertices, int32_t maxv, face *faces, int32_t maxf, int32_t &nov, int32_t &nof) {
    std::printf("Opening object...\n");
    text_stream stream(open_text_file(objfile));
    FILE *f = stream.get();
    if (!f) error("Cannot open given object file!\n");

    while (!std::feof(f)) {
        // X1 Y1 Z1 X2 Y2 Z2 X3 Y3 Z3; the list ends quietly where X1 is missing, is not a
        // number, or ends the file (that incomplete group is dropped). A number too long to be
        // any is corrupt wherever it stands.
        double c[9];
        scan_status first = scan_double(f, c[0]);
        if (first == scan_status::out_of_range) corrupt();
        if (first != scan_status::converted || std::feof(f)) break;
        for (int k = 1; k < 9; k++) c[k] = record_double(f);
        for (double &v : c) v = finite_or_corrupt(v * raw_scale);

        // The second corner goes into P3 and the third into P2: the opposite winding.
        face &t = faces[nof];
        t.P1 = place_corner(vertices, nov, c[0], c[1], c[2]);
        t.P3 = place_corner(vertices, nov, c[3], c[4], c[5]);
        t.P2 = place_corner(vertices, nov, c[6], c[7], c[8]);
        nof++;
        // Tested after the whole triangle; with these margins every write above stays inside.
        if (nov > maxv - 5) error("Too many vertices");
        if (nof > maxf - 3) error("Too many faces");
    }
}
