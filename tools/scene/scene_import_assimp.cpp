// The native reader: assimp in a child process (scene_reader.cpp). On malformed files assimp
// has crashed, aborted, spun for ever, blocked on a FIFO and allocated gigabytes.
#include <assimp/DefaultIOStream.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scene_flat_table.h"
#include "scene_import.h"
#include "scene_reader.h"

namespace {

// A result is the point and triangle counts (64 bits each), the points (three floats each) and
// the triangles (three 32-bit indices each); no point is sent twice.

// A file assimp opened itself, handed to it as its own kind of stream.
class opened_stream : public Assimp::DefaultIOStream {
public:
    opened_stream(std::FILE *file, const std::string &name) : DefaultIOStream(file, name) {}
};

// The files assimp opens besides the model (a glTF's buffers) are taken only when they are
// regular files, and are opened without blocking: a FIFO would hold the open for ever and a
// device never end. Any other file is missing as far as assimp can tell, which it reports.
// An OBJ's materials are never read: the programs draw none, and assimp's reader of them
// failed the whole mesh on a file it found too small or could not parse, quoting its text (any
// file the user may read, named by mtllib). Without them the OBJ reader goes on with a
// material of its own.
class regular_files_only : public Assimp::DefaultIOSystem {
public:
    regular_files_only(const Assimp::Importer &importer, const std::string &model)
        : importer_(importer), model_(model) {}

    bool Exists(const char *path) const override {
        struct stat st {};
        return may_open(path) && stat(path, &st) == 0 && S_ISREG(st.st_mode);
    }

    Assimp::IOStream *Open(const char *path, const char *mode) override {
        if (!path || !mode || mode[0] != 'r' || !may_open(path)) return nullptr;  // a reader writes nothing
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

private:
    bool may_open(const char *path) const { return path && (path == model_ || !reading_obj()); }

    // Named .obj, or found to be one by its content once the name told nothing: assimp keeps
    // the importer it chose as a property while it reads.
    bool reading_obj() const {
        const size_t dot = model_.rfind('.');
        std::string extension = dot == std::string::npos ? "" : model_.substr(dot + 1);
        for (auto &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == "obj") return true;
        const int chosen = importer_.GetPropertyInteger("importerIndex", -1);
        return chosen >= 0 && static_cast<size_t>(chosen) == importer_.GetImporterIndex("obj");
    }

    const Assimp::Importer &importer_;
    std::string model_;
};

// A point's three coordinates bit for bit, 0 and -0 alike: points that are the same point.
struct position {
    uint32_t bits[3];
    bool operator==(const position &) const = default;
};

struct position_hash {
    uint64_t operator()(const position &p) const {
        return mix_bits((static_cast<uint64_t>(p.bits[0]) << 32 | p.bits[1]) ^ mix_bits(p.bits[2]));
    }
};

position position_of(const float (&c)[3]) {
    position p{};
    const float plain[3] = {c[0] + 0.0f, c[1] + 0.0f, c[2] + 0.0f};  // -0 + 0 is 0
    std::memcpy(p.bits, plain, sizeof plain);
    return p;
}

// In the child: assimp, and the triangles into the pipe.
void read_with_assimp(const std::string &path, size_t most, int fd) {
    Assimp::Importer importer;
    importer.SetIOHandler(new regular_files_only(importer, path));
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
    // Readers of formats that store a point per face corner (OBJ, STL) give a point per corner;
    // the mesh is counted, and sent, by its distinct points, in the order they come.
    std::vector<float> xyz;
    std::vector<uint32_t> corners, index;
    flat_table<position, uint32_t, position_hash> seen;
    for (unsigned k = 0; k < scene->mNumMeshes; k++) {
        const aiMesh *part = scene->mMeshes[k];
        if (!(part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        index.resize(part->mNumVertices);
        for (unsigned v = 0; v < part->mNumVertices; v++) {
            const float c[3] = {part->mVertices[v].x, part->mVertices[v].y, part->mVertices[v].z};
            auto [at, is_new] = seen.insert(position_of(c), static_cast<uint32_t>(xyz.size() / 3));
            if (is_new) xyz.insert(xyz.end(), c, c + 3);
            index[v] = *at;
        }
        for (unsigned f = 0; f < part->mNumFaces; f++) {
            const aiFace &face = part->mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (int c = 0; c < 3; c++) {
                if (face.mIndices[c] >= part->mNumVertices) return send_failure(fd, "vertex index out of range");
                corners.push_back(index[face.mIndices[c]]);
            }
        }
    }
    const uint64_t points = xyz.size() / 3, triangles = corners.size() / 3;
    if (points > most || triangles > most) {
        send_failure(fd, "holds " + std::to_string(points) + " points and " + std::to_string(triangles) +
                             " triangles; at most " + std::to_string(most) + " of each are read");
        return;
    }
    uint64_t counts[2] = {points, triangles};
    if (begin_result(fd) && send(fd, counts, sizeof counts) && send(fd, xyz.data(), xyz.size() * sizeof(float)))
        send(fd, corners.data(), corners.size() * sizeof(uint32_t));
}

// In the tool: the counts are held against the limits and the byte counts they imply before
// anything is allocated; corners must index the points sent.
bool take_triangles(reader_input &in, size_t most, std::vector<float> &xyz, std::vector<uint32_t> &corners,
                    std::string &why) {
    uint64_t counts[2] = {};
    if (!in.read(counts, sizeof counts)) return false;
    if (counts[0] > most || counts[1] > most) {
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
    const size_t most = limits.max_points ? std::min(limits.max_points, max_import_points) : max_import_points;
    bool got = read_in_child(
        limits, size, [&](int fd) { read_with_assimp(path, most, fd); },
        [&](reader_input &in, std::string &reason) { return take_triangles(in, most, xyz, corners, reason); }, why);
    if (!got) {
        xyz.clear();
        corners.clear();
    }
    return got;
}
