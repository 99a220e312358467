// The native reader: assimp in a child process (scene_reader.cpp). On malformed files assimp
// has crashed, aborted, spun for ever, blocked on a FIFO and allocated gigabytes.
#include <assimp/DefaultIOStream.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/Importer.hpp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "scene_import.h"
#include "scene_reader.h"

namespace {

// A result is the point and triangle counts (64 bits each), the points (three floats each) and
// the triangles (three 32-bit indices each).

// A file assimp opened itself, handed to it as its own kind of stream.
class opened_stream : public Assimp::DefaultIOStream {
public:
    opened_stream(std::FILE *file, const std::string &name) : DefaultIOStream(file, name) {}
};

// The files assimp opens besides the model (an OBJ's materials, a glTF's buffers) are taken only
// when they are regular files, and are opened without blocking: a FIFO would hold the open for
// ever and a device never end. Any other file is missing as far as assimp can tell, which it
// reports or goes on without (an OBJ without its materials).
class regular_files_only : public Assimp::DefaultIOSystem {
public:
    bool Exists(const char *path) const override {
        struct stat st {};
        return stat(path, &st) == 0 && S_ISREG(st.st_mode);
    }

    Assimp::IOStream *Open(const char *path, const char *mode) override {
        if (!path || !mode || mode[0] != 'r') return nullptr;  // a reader writes nothing
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st {};
        std::FILE *file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
        if (!file) {
            close(fd);
            return nullptr;
        }
        return new opened_stream(file, path);
    }
};

// In the child: assimp, and the triangles into the pipe.
void read_with_assimp(const std::string &path, int fd) {
    Assimp::Importer importer;
    importer.SetIOHandler(new regular_files_only);
    // Points and lines are dropped: only triangles can be shown.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene *scene = importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_Triangulate |
                                                       aiProcess_PreTransformVertices | aiProcess_SortByPType);
    if (!scene) {
        std::string error = importer.GetErrorString();
        if (error.find("bad_alloc") != std::string::npos)
            send_out_of_memory(fd);
        else
            send_failure(fd, error.empty() ? "not a mesh file assimp knows" : error);
        return;
    }
    uint64_t points = 0, triangles = 0;
    for (unsigned k = 0; k < scene->mNumMeshes; k++) {
        const aiMesh *part = scene->mMeshes[k];
        if (!(part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        points += part->mNumVertices;
        for (unsigned f = 0; f < part->mNumFaces; f++) triangles += part->mFaces[f].mNumIndices == 3;
    }
    if (points > max_import_points || triangles > max_import_triangles) {
        send_failure(fd, "holds " + std::to_string(points) + " points and " + std::to_string(triangles) +
                             " triangles; at most " + std::to_string(max_import_points) + " of each are read");
        return;
    }
    uint64_t counts[2] = {points, triangles};
    bool ok = begin_result(fd) && send(fd, counts, sizeof counts);
    std::vector<float> xyz;
    for (unsigned k = 0; k < scene->mNumMeshes && ok; k++) {
        const aiMesh *part = scene->mMeshes[k];
        if (!(part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        xyz.clear();
        for (unsigned v = 0; v < part->mNumVertices; v++)
            xyz.insert(xyz.end(), {part->mVertices[v].x, part->mVertices[v].y, part->mVertices[v].z});
        ok = send(fd, xyz.data(), xyz.size() * sizeof(float));
    }
    uint32_t base = 0;
    std::vector<uint32_t> corners;
    for (unsigned k = 0; k < scene->mNumMeshes && ok; k++) {
        const aiMesh *part = scene->mMeshes[k];
        if (!(part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        corners.clear();
        for (unsigned f = 0; f < part->mNumFaces; f++) {
            const aiFace &face = part->mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (int c = 0; c < 3; c++) corners.push_back(base + face.mIndices[c]);
        }
        ok = send(fd, corners.data(), corners.size() * sizeof(uint32_t));
        base += part->mNumVertices;
    }
}

// In the tool: the counts are held against the limits and the byte counts they imply before
// anything is allocated; corners must index the points sent.
bool take_triangles(reader_input &in, std::vector<float> &xyz, std::vector<uint32_t> &corners, std::string &why) {
    uint64_t counts[2] = {};
    if (!in.read(counts, sizeof counts)) return false;
    if (counts[0] > max_import_points || counts[1] > max_import_triangles) {
        why = "the reader sent back more points or triangles than it may";
        return false;
    }
    xyz.resize(static_cast<size_t>(counts[0]) * 3);
    corners.resize(static_cast<size_t>(counts[1]) * 3);
    if (!in.read(xyz.data(), xyz.size() * sizeof(float)) || !in.read(corners.data(), corners.size() * sizeof(uint32_t)))
        return false;
    for (uint32_t c : corners)
        if (c >= counts[0]) {
            why = "a triangle has a corner outside the point list";
            return false;
        }
    return true;
}

}  // namespace

bool read_triangles(const std::string &path, const import_limits &limits, std::vector<float> &xyz,
                    std::vector<uint32_t> &corners, std::string &why) {
    struct stat st {};
    unsigned long long size = stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
    bool got = read_in_child(
        limits, size, [&](int fd) { read_with_assimp(path, fd); },
        [&](reader_input &in, std::string &reason) { return take_triangles(in, xyz, corners, reason); }, why);
    if (!got) {
        xyz.clear();
        corners.clear();
    }
    return got;
}
