// Mesh import through assimp, into the tool's mesh in the modeller's frame.
#include "scene_import.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>

bool import_mesh(const std::string &path, up_axis up, mesh &out, std::string &why, const progress_fn &progress) {
    if (progress) progress("reading " + path);
    Assimp::Importer importer;
    // Points and lines are dropped: only triangles can be shown.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene *scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_PreTransformVertices | aiProcess_SortByPType);
    if (!scene) {
        why = importer.GetErrorString();
        if (why.empty()) why = "cannot be read";
        return false;
    }
    out = {};
    for (unsigned k = 0; k < scene->mNumMeshes; k++) {
        const aiMesh *part = scene->mMeshes[k];
        if (!(part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        auto base = static_cast<uint32_t>(out.points.size());
        for (unsigned v = 0; v < part->mNumVertices; v++) {
            const aiVector3D &p = part->mVertices[v];
            // With z up, the front of the model faces -y; a quarter turn about x brings both
            // to the modeller's frame (y up, front towards +z).
            if (up == up_axis::z)
                out.points.push_back({p.x, p.z, -static_cast<double>(p.y)});
            else
                out.points.push_back({p.x, p.y, p.z});
        }
        for (unsigned f = 0; f < part->mNumFaces; f++) {
            const aiFace &face = part->mFaces[f];
            if (face.mNumIndices != 3) continue;
            out.triangles.push_back({base + face.mIndices[0], base + face.mIndices[1], base + face.mIndices[2]});
        }
    }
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
