// Simplifying a mesh until it fits a program's capacity.
#pragma once

#include "scene_mesh.h"
#include "scene_object.h"

// Collapses edges (keeping the surface closed where it was) until the mesh has at most
// limit.vertices points and limit.faces triangles. False when it cannot get there.
bool simplify_to_fit(mesh &m, capacity limit, const progress_fn &progress = {});
