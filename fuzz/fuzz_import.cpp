// Fuzzes the scene tool's import path: mesh file bytes through the isolated reader, welding,
// orientation, simplification and fitting to an object file's text, which the programs' own
// reader then loads.
#include <sanitizer/common_interface_defs.h>
#include <signal.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "family.h"
#include "fuzz_support.h"
#include "initcode.h"
#include "scene_import.h"
#include "scene_object.h"

namespace {

// The reading child's crashes are the reader's to report, not findings of this target: the
// fuzzer's death callback and the sanitizers' signal handlers stay with the fuzzing process.
void plain_child() {
    __sanitizer_set_death_callback(nullptr);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(s, SIG_DFL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const in_work_folder here;
    // The first byte picks the file's kind (by its extension, as the reader goes by it first),
    // the up axis, the object format and whose capacity to meet.
    static const char *const kinds[8] = {".ply", ".obj", ".stl", ".off", ".gltf", ".3ds", ".glb", ".dae"};
    const uint8_t choice = data[0];
    const std::string name = std::string("mesh") + kinds[choice & 7];
    const up_axis up = choice & 8 ? up_axis::z : up_axis::y;
    const object_format format = choice & 16 ? object_format::raw : object_format::tdg1;
    const family_member &program = family[(choice >> 5) % std::size(family)];
    write_input(name, data + 1, size - 1);

    import_limits limits;
    limits.seconds = 0.5;
    limits.memory_bytes = size_t{512} << 20;
    limits.child_setup = plain_child;
    mesh m;
    std::string why;
    if (!import_mesh(name, up, m, why, {}, limits)) {
        require(!why.empty(), "a refused mesh without a reason");
        return 0;
    }
    require(!m.triangles.empty(), "an imported mesh without triangles");
    for (const auto &t : m.triangles) require(corners_valid(m, t), "an imported corner outside the points");
    for (const auto &p : m.points)
        require(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z), "an imported coordinate not finite");

    capacity limit{};
    require(program_capacity(std::string(program.name), format, limit), "a program without a capacity");
    preparation report;
    if (!prepare_object(m, format, limit, report, why)) {
        require(!why.empty(), "a mesh that cannot be prepared, without a reason");
        return 0;
    }
    require(report.points_after == m.points.size() && report.triangles_after == m.triangles.size(),
            "counts reported that are not the mesh's");
    require(m.points.size() <= static_cast<size_t>(limit.vertices), "more points than the program holds");
    require(m.triangles.size() <= static_cast<size_t>(limit.faces), "more faces than the program holds");

    // The object file loads in the program with exactly the counts reported.
    write_input("object", nullptr, 0);
    const std::string text = object_file_text(m, format);
    write_input("object", reinterpret_cast<const uint8_t *>(text.data()), text.size());
    std::strcpy(objfile, "object");
    const int32_t maxv = program.max_vertices, maxf = program.max_faces;
    std::vector<vertex> vertices(maxv);
    std::vector<face> faces(maxf);
    int32_t nov = 0, nof = 0;
    try {
        if (format == object_format::raw)
            read_raw(vertices.data(), maxv, faces.data(), maxf, nov, nof);
        else
            read_file(vertices.data(), maxv, faces.data(), maxf, nov, nof);
    } catch (const fatal_stop &stop) {
        std::fprintf(stderr, "the program stops on the object file: %s\n", stop.message);
        require(false, "an object file the program refuses");
    }
    require(static_cast<size_t>(nov) == m.points.size(), "the program loads another number of vertices");
    require(static_cast<size_t>(nof) == m.triangles.size(), "the program loads another number of faces");
    return 0;
}
