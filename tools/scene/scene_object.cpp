// What the programs load, preparing a mesh for them and writing 3DG1 and raw object files.
#include "scene_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "scene_simplify.h"

namespace {

// A coordinate as short as it can be written without losing the sixth decimal; never "-0".
std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// The programs look along +z with y pointing down; the modeller's frame has y up and its front
// towards +z. A half turn about x takes one to the other and keeps the winding's handedness.
point3 to_program_frame(point3 p, double scale) { return {p.x / scale, -p.y / scale, -p.z / scale}; }

capacity capacity_of(const family_member &p, object_format format) {
    return format == object_format::raw ? capacity_raw(p) : capacity_3dg1(p);
}

}  // namespace

const std::vector<std::string> &program_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const family_member &p : family) all.emplace_back(p.name);
        return all;
    }();
    return names;
}

bool program_capacity(const std::string &program, object_format format, capacity &out) {
    const family_member *p = find_family_member(program);
    if (p) out = capacity_of(*p, format);
    return p;
}

capacity family_capacity(object_format format) {
    capacity all = capacity_of(family[0], format);
    for (const family_member &p : family) {
        all.vertices = std::min(all.vertices, capacity_of(p, format).vertices);
        all.faces = std::min(all.faces, capacity_of(p, format).faces);
    }
    return all;
}

double load_scale(object_format format) { return format == object_format::raw ? 1000.0 : 512.0; }

bool prepare_object(mesh &m, object_format format, capacity limit, preparation &report, std::string &why,
                    const progress_fn &progress) {
    clean(m);
    report.repeats_dropped = drop_repeated_faces(m);
    report.points_before = m.points.size();
    report.triangles_before = m.triangles.size();
    if (m.triangles.empty()) {
        why = "it has no triangles";
        return false;
    }
    report.closed_before = is_closed(m);
    report.turned = orient_outward(m);
    centre_and_fit(m, screen_fit_radius());
    // The raw reader merges corners closer than raw_merge_distance; merging first, with room
    // to spare, gives the mesh the reader will see, and the counts to hold against the limit.
    auto settle = [&] {
        if (format == object_format::raw) weld(m, 2 * raw_merge_distance);
    };
    settle();
    if (m.points.size() > static_cast<size_t>(limit.vertices) ||
        m.triangles.size() > static_cast<size_t>(limit.faces)) {
        report.simplified = true;
        // Which piece each point belongs to and each piece's area, to tell afterwards what is gone.
        size_t pieces = 0;
        std::vector<uint32_t> piece = piece_of_each_point(m, pieces);
        std::vector<double> piece_area(pieces, 0.0);
        for (const auto &t : m.triangles) piece_area[piece[t[0]]] += triangle_area(m, t);
        const double area_before = surface_area(m);
        std::vector<uint32_t> origin;
        if (!simplify_to_fit(m, limit, progress, &origin)) {
            why = "it cannot be simplified to " + std::to_string(limit.vertices) + " vertices and " +
                  std::to_string(limit.faces) + " faces";
            return false;
        }
        std::vector<uint32_t> points_before(pieces, 0), points_after(pieces, 0);
        for (uint32_t k = 0; k < piece.size(); k++) points_before[piece[k]]++;
        for (uint32_t k : origin) points_after[piece[k]]++;
        double area_lost = 0;
        for (size_t p = 0; p < pieces; p++)
            if (points_after[p] < points_before[p] && points_after[p] <= 4) {
                area_lost += piece_area[p];
                report.pieces_lost++;
            }
        report.pieces_before = pieces;
        report.area_lost_share = area_before > 0 ? area_lost / area_before : 0;
        report.area_kept = area_before > 0 ? surface_area(m) / area_before : 1;
        centre_and_fit(m, screen_fit_radius());
        settle();
    }
    // Merging raw corners can make repeats of faces that were apart.
    if (drop_repeated_faces(m) > 0) clean(m);
    report.points_after = m.points.size();
    report.triangles_after = m.triangles.size();
    report.closed_after = is_closed(m);
    return true;
}

std::vector<std::string> poor_result(const preparation &r, capacity limit) {
    std::vector<std::string> reasons;
    if (!r.simplified) return reasons;
    auto percent = [](double share) { return std::to_string(static_cast<int>(std::lround(100 * share))) + "%"; };
    if (r.points_before > static_cast<size_t>(limit.vertices) &&
        2 * r.points_after < static_cast<size_t>(limit.vertices))
        reasons.push_back("it uses only " + std::to_string(r.points_after) + " of the " +
                          std::to_string(limit.vertices) + " vertices it may have");
    if (r.area_lost_share > 0.25)
        reasons.push_back(std::to_string(r.pieces_lost) + " of its " + std::to_string(r.pieces_before) +
                          " separate parts, " + percent(r.area_lost_share) +
                          " of the surface, are gone or cut to at most four points");
    if (r.area_kept < 2.0 / 3 || r.area_kept > 1.5)
        reasons.push_back("its surface has " + percent(r.area_kept) + " of the original's area");
    return reasons;
}

std::string object_file_text(const mesh &m, object_format format) {
    const double scale = load_scale(format);
    std::string text;
    auto put_point = [&](point3 p) {
        point3 q = to_program_frame(p, scale);
        text += number(q.x) + " " + number(q.y) + " " + number(q.z);
    };
    // In the programs' frame a triangle a, b, c wound outward has (b - a) x (b - c) pointing
    // into the solid, the normal the shading expects; the back-face test then keeps it exactly
    // when its outside faces the eye.
    if (format == object_format::tdg1) {
        text += "3DG1\n" + std::to_string(m.points.size()) + "\n";
        for (const auto &p : m.points) {
            put_point(p);
            text += "\n";
        }
        for (const auto &t : m.triangles)
            if (corners_valid(m, t))
                text += "3 " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + " 0\n";
    } else {
        // The raw reader stores a triangle's second and third corners crosswise.
        for (const auto &t : m.triangles) {
            if (!corners_valid(m, t)) continue;
            put_point(m.points[t[0]]);
            text += "  ";
            put_point(m.points[t[2]]);
            text += "  ";
            put_point(m.points[t[1]]);
            text += "\n";
        }
    }
    return text;
}
