// The meshes the tool carries: torus, sphere, cube, torus knot and vase.
#pragma once

#include <string>
#include <vector>

#include "scene_mesh.h"

// The names of the built-in meshes, in the order the help lists them.
const std::vector<std::string> &builtin_mesh_names();

// Builds the named mesh (closed, wound outward, unscaled); false for an unknown name.
bool builtin_mesh(const std::string &name, mesh &out);
