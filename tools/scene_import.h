// Importing meshes from the common 3-D formats (OBJ, STL, PLY, glTF 2, 3DS and the others
// assimp reads).
#pragma once

#include <string>

#include "scene_mesh.h"
#include "scene_object.h"

// Which axis of the source file points up: most formats use +y, CAD and printing formats +z.
enum class up_axis { y, z };

// Reads every triangle of every mesh in the file, placed by the file's node transforms,
// triangulating polygons and welding corners that share a position. false (with why) when
// the file cannot be read or holds no triangles.
bool import_mesh(const std::string &path, up_axis up, mesh &out, std::string &why, const progress_fn &progress = {});
