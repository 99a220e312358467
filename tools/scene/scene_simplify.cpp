// Edge-collapse simplification down to a program's capacity: the search for the result that
// uses the capacity best, over the collapses of collapse_edges.
#include "scene_simplify.h"

#include <algorithm>
#include <string>

namespace {

// One simplification of the original towards target triangles; origin receives the original
// index of each point of the result.
mesh simplified(const mesh &original, const std::vector<float> &positions, const std::vector<unsigned> &indices,
                size_t target, bool sloppy, std::vector<uint32_t> &origin) {
    std::vector<unsigned> out;
    size_t count = collapse_edges(indices, positions, target * 3, sloppy, out);
    count = std::min(count, out.size());
    mesh m;
    m.points = original.points;
    for (size_t k = 0; k + 2 < count; k += 3) m.triangles.push_back({out[k], out[k + 1], out[k + 2]});
    // A cap folded into a triangle and its reverse goes whole, before the unused points do.
    drop_opposite_pairs(m);
    clean(m, &origin);
    return m;
}

bool fits(const mesh &m, capacity limit) {
    return m.points.size() <= static_cast<size_t>(limit.vertices) &&
           m.triangles.size() <= static_cast<size_t>(limit.faces);
}

// Of two results that fit, the one that uses more of the capacity: more points, then more
// triangles.
bool uses_more(const mesh &a, const mesh &b) {
    return a.points.size() != b.points.size() ? a.points.size() > b.points.size()
                                              : a.triangles.size() > b.triangles.size();
}

}  // namespace

bool simplify_to_fit(mesh &m, capacity limit, const progress_fn &progress, std::vector<uint32_t> *origin) {
    if (origin) {
        origin->resize(m.points.size());
        for (uint32_t k = 0; k < m.points.size(); k++) (*origin)[k] = k;
    }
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

    mesh best;
    std::vector<uint32_t> best_origin, candidate_origin;
    // One try; true when its result fits, and then kept if it uses more of the capacity than
    // the best so far. overshoot says by how much a result that does not fit is too large.
    double overshoot = 1;
    auto attempt = [&](size_t target, bool sloppy) {
        if (progress)
            progress("simplifying " + std::to_string(m.triangles.size()) + " triangles towards " +
                     std::to_string(target));
        mesh candidate = simplified(m, positions, indices, target, sloppy, candidate_origin);
        if (!fits(candidate, limit) || candidate.triangles.empty()) {
            overshoot = std::max(double(candidate.points.size()) / limit.vertices,
                                 double(candidate.triangles.size()) / limit.faces);
            return false;
        }
        if (best.triangles.empty() || uses_more(candidate, best)) {
            best = std::move(candidate);
            best_origin = candidate_origin;
        }
        return true;
    };

    // A closed surface has about twice as many triangles as points, so the point limit usually
    // decides; start there and come down until both counts fit.
    size_t target = std::min<size_t>(limit.faces, 2 * static_cast<size_t>(limit.vertices));
    target = std::min(target, m.triangles.size());
    for (bool sloppy : {false, true}) {
        if (sloppy && progress)
            progress("the surface resists simplification; simplifying without keeping its topology");
        size_t tries_target = target, too_large = 0;
        bool found = false;
        for (int tries = 0; tries < 40 && tries_target >= 4; tries++) {
            if ((found = attempt(tries_target, sloppy))) break;
            too_large = tries_target;
            // Aim lower by the share the result overshot, and at least a little.
            size_t next = static_cast<size_t>(tries_target / std::max(overshoot, 1.02));
            tries_target = std::min(next, tries_target - 1);
        }
        if (!found) continue;
        // A result can fall far short of the capacity, from coming down in steps or, with many
        // small parts, because most of the triangles asked for collapse into repeats. Then the
        // targets between the one that fitted and the last that gave too much (or all the
        // triangles) are searched for the result that uses the capacity best.
        if (best.points.size() * 10 >= static_cast<size_t>(limit.vertices) * 9 ||
            best.triangles.size() * 10 >= static_cast<size_t>(limit.faces) * 9)
            break;
        size_t low = tries_target, high = too_large ? too_large : m.triangles.size() + 1;
        for (int tries = 0; tries < 20 && high > low + 1; tries++) {
            size_t middle = low + (high - low) / 2;
            if (attempt(middle, sloppy))
                low = middle;
            else
                high = middle;
        }
        break;
    }
    if (best.triangles.empty()) return false;
    m = std::move(best);
    if (origin) *origin = std::move(best_origin);
    return true;
}
