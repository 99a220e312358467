// Mesh import: what the reader gives, turned into the tool's mesh in the modeller's frame,
// checked and welded.
#include "scene_import.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene_files.h"

bool import_mesh(const std::string &path, up_axis up, mesh &out, std::string &why, const progress_fn &progress,
                 const import_limits &limits) {
    if (progress) progress("reading " + path);
    int fd = open_regular_file(path, why);
    if (fd < 0) return false;
    close(fd);
    std::vector<float> xyz;
    std::vector<uint32_t> corners;
    if (!read_triangles(path, limits, xyz, corners, why)) {
        why = "cannot be read: " + why;
        return false;
    }
    out = {};
    out.points.reserve(xyz.size() / 3);
    for (size_t k = 0; k + 2 < xyz.size(); k += 3) {
        // With z up, the front of the model faces -y; a quarter turn about x brings both
        // to the modeller's frame (y up, front towards +z).
        if (up == up_axis::z)
            out.points.push_back({xyz[k], xyz[k + 2], -static_cast<double>(xyz[k + 1])});
        else
            out.points.push_back({xyz[k], xyz[k + 1], xyz[k + 2]});
    }
    out.triangles.reserve(corners.size() / 3);
    for (size_t k = 0; k + 2 < corners.size(); k += 3)
        out.triangles.push_back({corners[k], corners[k + 1], corners[k + 2]});
    for (const auto &p : out.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            why = "has a coordinate that is not a finite number";
            return false;
        }
    if (out.triangles.empty()) {
        why = "holds no triangles";
        return false;
    }
    // Formats that store corners per face (STL) or split them by normal or texture (OBJ, glTF)
    // give one point per use; weld those that share a position, relative to the model's size.
    point3 lo, hi;
    bounding_box(out, lo, hi);
    double size = length(hi - lo);
    if (progress) progress("welding " + std::to_string(out.points.size()) + " corners");
    weld(out, size > 0 ? size * 1e-6 : 1e-9);
    if (out.triangles.empty()) {
        why = "holds only triangles without area";
        return false;
    }
    return true;
}
