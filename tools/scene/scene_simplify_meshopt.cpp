// The edge collapses of the simplification, natively: meshoptimizer.
#include <meshoptimizer.h>

#include "scene_simplify.h"

size_t collapse_edges(const std::vector<unsigned> &indices, const std::vector<float> &positions, size_t target_corners,
                      bool sloppy, std::vector<unsigned> &out) {
    out.resize(indices.size());
    const size_t points = positions.size() / 3;
    // The target error is relative to the mesh's extent; 1 means "as far as the target asks".
    return sloppy ? meshopt_simplifySloppy(out.data(), indices.data(), indices.size(), positions.data(), points,
                                           sizeof(float) * 3, target_corners, 1.0f, nullptr)
                  : meshopt_simplify(out.data(), indices.data(), indices.size(), positions.data(), points,
                                     sizeof(float) * 3, target_corners, 1.0f, 0, nullptr);
}
