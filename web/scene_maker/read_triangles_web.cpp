// The page's reader under import_mesh: assimp's WebAssembly build, run by the worker, which
// hands it to the module as Module.teskReadModel(name, bytes), giving {xyz, corners} (a
// Float32Array and a Uint32Array) or {error}. The page bounds the time it may take (it ends the
// worker) and the file's size; what comes back is checked here as the native tool checks what
// its reading process sends.
#include <emscripten.h>

#include "scene_import.h"

namespace {

// clang-format off
// Reads the file; its point and triangle counts into counts[0] and counts[1], or -1 with the
// reason kept for js_reason.
EM_JS(int, js_read_model, (const char *path, uint32_t *counts), {
    try {
        const name = UTF8ToString(path);
        const got = Module.teskReadModel(name, FS.readFile(name));
        if (got.error) {
            Module.teskReason = got.error;
            return -1;
        }
        Module.teskModel = got;
        HEAPU32[counts >> 2] = Math.floor(got.xyz.length / 3);
        HEAPU32[(counts >> 2) + 1] = Math.floor(got.corners.length / 3);
        return 0;
    } catch (e) {
        Module.teskReason = 'the reader crashed (' + ((e && e.message) || e) + ')';
        return -1;
    }
});

EM_JS(void, js_take_model, (float *xyz, uint32_t points, uint32_t *corners, uint32_t triangles), {
    HEAPF32.set(Module.teskModel.xyz.subarray(0, 3 * points), xyz >> 2);
    HEAPU32.set(Module.teskModel.corners.subarray(0, 3 * triangles), corners >> 2);
    Module.teskModel = null;
});

EM_JS(int, js_reason_size, (), { return lengthBytesUTF8(Module.teskReason) + 1; });

EM_JS(void, js_reason, (char *out, int size), { stringToUTF8(Module.teskReason, out, size); });
// clang-format on

}  // namespace

bool read_triangles(const std::string &path, const import_limits &, std::vector<float> &xyz,
                    std::vector<uint32_t> &corners, std::string &why) {
    uint32_t counts[2] = {};
    if (js_read_model(path.c_str(), counts) != 0) {
        std::string reason(static_cast<size_t>(js_reason_size()), '\0');
        js_reason(reason.data(), static_cast<int>(reason.size()));
        why = reason.c_str();
        return false;
    }
    if (counts[0] > max_import_points || counts[1] > max_import_triangles) {
        why = "holds " + std::to_string(counts[0]) + " points and " + std::to_string(counts[1]) +
              " triangles; at most " + std::to_string(max_import_points) + " of each are read";
        return false;
    }
    xyz.resize(size_t{counts[0]} * 3);
    corners.resize(size_t{counts[1]} * 3);
    js_take_model(xyz.data(), counts[0], corners.data(), counts[1]);
    for (uint32_t c : corners)
        if (c >= counts[0]) {
            why = "a triangle has a corner outside the point list";
            return false;
        }
    return true;
}
