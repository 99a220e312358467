// Simplifying a mesh until it fits a program's capacity.
#pragma once

#include <cstdint>
#include <vector>

#include "family.h"
#include "scene_mesh.h"

// Collapses edges (keeping the surface closed where it was; failing that, without keeping its
// topology) until the mesh has at most limit.vertices points and limit.faces triangles, using
// as much of that as it can. False when it cannot get there. origin, when given, receives for
// each point of the result the index it had: simplifying never moves a point.
bool simplify_to_fit(mesh &m, capacity limit, const progress_fn &progress = {},
                     std::vector<uint32_t> *origin = nullptr);
