// Simplifying a mesh until it fits a program's capacity.
#pragma once

#include <cstddef>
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

// One run of the edge-collapse simplifier: indices holds three corners a triangle, each a point
// of positions (x, y, z a point); out receives the corners of the triangles kept, towards
// target_corners of them, and the count is returned. sloppy collapses without keeping the
// topology. Defined natively over meshoptimizer (scene_simplify_meshopt.cpp) and in the
// browser over its WebAssembly build (web/scene_maker/).
size_t collapse_edges(const std::vector<unsigned> &indices, const std::vector<float> &positions, size_t target_corners,
                      bool sloppy, std::vector<unsigned> &out);
