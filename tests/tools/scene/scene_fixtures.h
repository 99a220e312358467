// Small files for the scene tool's tests: one cube in each mesh format, a machine of many
// small parts, a file the reader spins on; and the reader process looked at from outside.
#pragma once

#include "child_process.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The cube from -1 to 1, y up. Each side's corners run counter-clockwise seen from outside;
// the front side (+z) comes first, then back, left, right, top and bottom.
inline const int cube_corners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
inline const int cube_sides[6][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {0, 4, 7, 3},
                                     {5, 1, 2, 6}, {7, 6, 2, 3}, {0, 1, 5, 4}};

// As an OBJ of quads; inward turns every side the wrong way round.
inline std::string cube_obj(bool inward = false) {
    std::string s = "# a cube, front side towards +z\n";
    for (const auto &c : cube_corners)
        s += "v " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
    for (const auto &q : cube_sides) {
        s += "f";
        for (int k = 0; k < 4; k++) s += " " + std::to_string(q[inward ? 3 - k : k] + 1);
        s += "\n";
    }
    return s;
}

// The twelve triangles of the cube, each side cut along its first diagonal.
inline std::vector<std::vector<int>> cube_triangles() {
    std::vector<std::vector<int>> t;
    for (const auto &q : cube_sides) {
        t.push_back({q[0], q[1], q[2]});
        t.push_back({q[0], q[2], q[3]});
    }
    return t;
}

// As an ASCII STL, z up: the front side faces -y, as CAD programs put it.
inline std::string cube_stl_z_up() {
    std::string s = "solid cube\n";
    for (const auto &t : cube_triangles()) {
        s += " facet normal 0 0 0\n  outer loop\n";
        for (int i : t) {
            const int *c = cube_corners[i];
            // (x, y, z) with y up and front +z is (x, -z, y) with z up and front -y.
            s += "   vertex " + std::to_string(c[0]) + " " + std::to_string(-c[2]) + " " + std::to_string(c[1]) + "\n";
        }
        s += "  endloop\n endfacet\n";
    }
    return s + "endsolid cube\n";
}

inline std::string cube_ply() {
    std::string s =
        "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 6\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto &c : cube_corners)
        s += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
    for (const auto &q : cube_sides)
        s += "4 " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " +
             std::to_string(q[3]) + "\n";
    return s;
}

inline void put_u16(std::string &s, uint16_t v) { s.append(reinterpret_cast<const char *>(&v), 2); }
inline void put_u32(std::string &s, uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); }
inline void put_f32(std::string &s, float v) { s.append(reinterpret_cast<const char *>(&v), 4); }

// Binary glTF pieces and 3DS chunks are little-endian, as this machine is.
inline std::string cube_buffer() {
    std::string b;
    for (const auto &c : cube_corners)
        for (int k = 0; k < 3; k++) put_f32(b, static_cast<float>(c[k]));
    for (const auto &t : cube_triangles())
        for (int i : t) put_u16(b, static_cast<uint16_t>(i));
    return b;
}

inline std::string base64(const std::string &in) {
    static const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? digits[v & 63] : '=';
    }
    return out;
}

inline std::string cube_gltf() {
    std::string buffer = cube_buffer();
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
           R"("buffers":[{"byteLength":)" +
           std::to_string(buffer.size()) + R"(,"uri":"data:application/octet-stream;base64,)" + base64(buffer) +
           R"("}],)"
           R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":72}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]},)"
           R"({"bufferView":1,"componentType":5123,"count":36,"type":"SCALAR"}]})";
}

inline std::string chunk_3ds(uint16_t id, const std::string &content) {
    std::string s;
    put_u16(s, id);
    put_u32(s, static_cast<uint32_t>(6 + content.size()));
    return s + content;
}

// A 3DS file: main chunk, editor, one named object holding a triangle mesh.
inline std::string cube_3ds() {
    std::string vertices, faces, version;
    put_u16(vertices, 8);
    for (const auto &c : cube_corners)
        for (int k = 0; k < 3; k++) put_f32(vertices, static_cast<float>(c[k]));
    put_u16(faces, 12);
    for (const auto &t : cube_triangles()) {
        for (int i : t) put_u16(faces, static_cast<uint16_t>(i));
        put_u16(faces, 0);  // edge flags
    }
    put_u32(version, 3);
    std::string mesh = chunk_3ds(0x4100, chunk_3ds(0x4110, vertices) + chunk_3ds(0x4120, faces));
    std::string object = chunk_3ds(0x4000, std::string("cube\0", 5) + mesh);
    return chunk_3ds(0x4D4D, chunk_3ds(0x0002, version) + chunk_3ds(0x3D3D, object));
}

// A stand-in for a CAD model of many parts, as such models come out of their tessellation:
// `parts` small cylinders scattered in a block, each side and each cap a patch of its own whose
// edge points do not quite meet the next patch's (so welding leaves them apart), and every
// fourth part exported twice. An OBJ, y up.
inline std::string machine_of_parts_obj(int parts) {
    uint32_t seed = 3;
    auto uniform = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
    };
    std::string points, faces;
    int count = 0;
    auto patch = [&](const std::vector<std::array<double, 3>> &ps, const std::vector<std::array<int, 3>> &ts,
                     std::string &into) {
        int base = count + 1;
        for (const auto &p : ps) {
            char line[96];
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", p[0] + uniform(-1e-4, 1e-4),
                          p[1] + uniform(-1e-4, 1e-4), p[2] + uniform(-1e-4, 1e-4));
            points += line;
            count++;
        }
        for (const auto &t : ts)
            into += "f " + std::to_string(base + t[0]) + " " + std::to_string(base + t[1]) + " " +
                    std::to_string(base + t[2]) + "\n";
    };
    const int sides = 16;
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < parts; k++) {
        double cx = uniform(-10, 10), cy = uniform(-5, 5), cz = uniform(-4, 4);
        double r = uniform(0.1, 1.0), h = uniform(0.05, 3.0);
        std::string part;
        std::vector<std::array<double, 3>> side;
        std::vector<std::array<int, 3>> strip;
        for (int ring = 0; ring <= 2; ring++)
            for (int i = 0; i < sides; i++) {
                double a = 2 * pi * i / sides;
                side.push_back({cx + r * std::cos(a), cy - h / 2 + ring * h / 2, cz + r * std::sin(a)});
            }
        for (int ring = 0; ring < 2; ring++)
            for (int i = 0; i < sides; i++) {
                int j = (i + 1) % sides;
                strip.push_back({ring * sides + i, (ring + 1) * sides + i, (ring + 1) * sides + j});
                strip.push_back({ring * sides + i, (ring + 1) * sides + j, ring * sides + j});
            }
        patch(side, strip, part);
        for (int end : {-1, 1}) {
            std::vector<std::array<double, 3>> cap{{cx, cy + end * h / 2, cz}};
            std::vector<std::array<int, 3>> fan;
            for (int i = 0; i < sides; i++) {
                double a = 2 * pi * i / sides;
                cap.push_back({cx + r * std::cos(a), cy + end * h / 2, cz + r * std::sin(a)});
                int j = (i + 1) % sides;
                fan.push_back(end < 0 ? std::array<int, 3>{0, 1 + i, 1 + j} : std::array<int, 3>{0, 1 + j, 1 + i});
            }
            patch(cap, fan, part);
        }
        faces += part;
        if (k % 4 == 0) faces += part;
    }
    return points + faces;
}

// A PLY whose header stops short, on which the reader spins until it is stopped, padded with
// comments to at least `bytes`: the larger the file, the longer the reader may take (10 MB: 25 s).
inline std::string spinning_ply(size_t bytes = 0) {
    std::string s = "ply\nformat ascii 1.0\n";
    const std::string comment = "comment " + std::string(91, 'x') + "\n";
    while (s.size() < bytes) s += comment;
    return s;
}

// The first child process of pid (its reader), or -1 when it has none.
inline int first_child_of(int pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    int child = -1;
    if (std::FILE *f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%d", &child) != 1) child = -1;
        std::fclose(f);
    }
    return child;
}

// True when the process has ended (it is gone, or a zombie no one has reaped yet).
inline bool process_ended(int pid) {
    const char state = process_state(pid);
    return state == '?' || state == 'Z' || state == 'X';
}
