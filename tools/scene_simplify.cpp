// Edge-collapse simplification down to a program's capacity, through meshoptimizer.
#include "scene_simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <string>

namespace {

// Runs one simplification of the original towards target triangles.
mesh simplified(const mesh &original, const std::vector<float> &positions, const std::vector<unsigned> &indices,
                size_t target, bool sloppy) {
    std::vector<unsigned> out(indices.size());
    // The target error is relative to the mesh's extent; 1 means "as far as the target asks".
    size_t count = sloppy ? meshopt_simplifySloppy(out.data(), indices.data(), indices.size(), positions.data(),
                                                   original.points.size(), sizeof(float) * 3, target * 3, 1.0f, nullptr)
                          : meshopt_simplify(out.data(), indices.data(), indices.size(), positions.data(),
                                             original.points.size(), sizeof(float) * 3, target * 3, 1.0f, 0, nullptr);
    mesh m;
    m.points = original.points;
    for (size_t k = 0; k + 2 < count; k += 3) m.triangles.push_back({out[k], out[k + 1], out[k + 2]});
    clean(m);
    return m;
}

bool fits(const mesh &m, capacity limit) {
    return m.points.size() <= static_cast<size_t>(limit.vertices) && m.triangles.size() <= static_cast<size_t>(limit.faces);
}

}  // namespace

bool simplify_to_fit(mesh &m, capacity limit, const progress_fn &progress) {
    if (fits(m, limit)) return true;
    for (const auto &t : m.triangles)
        if (!corners_valid(m, t)) return false;
    std::vector<float> positions;
    positions.reserve(m.points.size() * 3);
    for (const auto &p : m.points) {
        positions.push_back(static_cast<float>(p.x));
        positions.push_back(static_cast<float>(p.y));
        positions.push_back(static_cast<float>(p.z));
    }
    std::vector<unsigned> indices;
    indices.reserve(m.triangles.size() * 3);
    for (const auto &t : m.triangles) indices.insert(indices.end(), t.begin(), t.end());

    // A closed surface has about twice as many triangles as points, so the point limit usually
    // decides; start there and come down until both counts fit.
    size_t target = std::min<size_t>(limit.faces, 2 * static_cast<size_t>(limit.vertices));
    target = std::min(target, m.triangles.size());
    for (bool sloppy : {false, true}) {
        if (sloppy && progress) progress("the surface resists simplification; simplifying without keeping its topology");
        size_t tries_target = target;
        for (int attempt = 0; attempt < 40 && tries_target >= 4; attempt++) {
            if (progress)
                progress("simplifying " + std::to_string(m.triangles.size()) + " triangles towards " +
                         std::to_string(tries_target));
            mesh candidate = simplified(m, positions, indices, tries_target, sloppy);
            if (fits(candidate, limit) && !candidate.triangles.empty()) {
                m = std::move(candidate);
                return true;
            }
            // Aim lower by the share the result overshot, and at least a little.
            double over = std::max(double(candidate.points.size()) / limit.vertices,
                                   double(candidate.triangles.size()) / limit.faces);
            size_t next = static_cast<size_t>(tries_target / std::max(over, 1.02));
            tries_target = std::min(next, tries_target - 1);
        }
    }
    return false;
}
