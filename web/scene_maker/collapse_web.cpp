// The edge collapses of the simplification in the page: meshoptimizer's WebAssembly build, which
// the worker hands to the module as Module.teskSimplifier once it is ready.
#include <emscripten.h>

#include <algorithm>

#include "scene_simplify.h"

namespace {

// clang-format off
EM_JS(size_t, js_collapse, (const unsigned *indices, size_t index_count, const float *positions, size_t points,
                            size_t target_corners, int sloppy, unsigned *out), {
    const simplifier = Module.teskSimplifier;
    const corners = HEAPU32.slice(indices >> 2, (indices >> 2) + index_count);
    const xyz = HEAPF32.slice(positions >> 2, (positions >> 2) + 3 * points);
    // The target error is relative to the mesh's extent; 1 means "as far as the target asks".
    const [kept] = sloppy ? simplifier.simplifySloppy(corners, xyz, 3, null, target_corners, 1)
                          : simplifier.simplify(corners, xyz, 3, target_corners, 1, []);
    const count = Math.min(kept.length, index_count);
    HEAPU32.set(kept.subarray(0, count), out >> 2);
    return count;
});
// clang-format on

}  // namespace

size_t collapse_edges(const std::vector<unsigned> &indices, const std::vector<float> &positions, size_t target_corners,
                      bool sloppy, std::vector<unsigned> &out) {
    out.resize(indices.size());
    if (indices.empty()) return 0;
    size_t count = js_collapse(indices.data(), indices.size(), positions.data(), positions.size() / 3,
                               std::min(target_corners, indices.size()), sloppy, out.data());
    return std::min(count, out.size());
}
