// Importing meshes from the common 3-D formats (OBJ, STL, PLY, glTF 2, 3DS and the others
// assimp reads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene_mesh.h"
#include "scene_reader.h"

// Which axis of the source file points up: most formats use +y, CAD and printing formats +z.
enum class up_axis { y, z };

// The most a file may hold: more points or triangles than this are refused.
constexpr size_t max_import_points = size_t{1} << 24;
constexpr size_t max_import_triangles = size_t{1} << 24;

// Reads every triangle of every mesh in the file, placed by the file's node transforms,
// triangulating polygons and welding corners that share a position. false (with why) when the
// file cannot be read or holds no triangles. The file is parsed in a child process: a reader
// that crashes, runs out of memory or takes too long ends only that process, and what it sends
// back is checked (counts, corner indices, finite coordinates) before it is used.
bool import_mesh(const std::string &path, up_axis up, mesh &out, std::string &why, const progress_fn &progress = {},
                 const import_limits &limits = {});

// The reader under import_mesh: every triangle of the file, placed by its node transforms, as
// points (x, y, z floats a point) and corners (three a triangle, each one of the points); false
// (with why) when the file cannot be read. Natively assimp in a child process within limits
// (scene_import_assimp.cpp); in the browser assimp's WebAssembly build (web/scene_maker/).
bool read_triangles(const std::string &path, const import_limits &limits, std::vector<float> &xyz,
                    std::vector<uint32_t> &corners, std::string &why);
