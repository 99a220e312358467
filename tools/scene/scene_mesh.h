// The tool's triangle mesh and what is done to every mesh on its way to an object file:
// welding, clean-up, consistent outward winding, centring and fitting to the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Progress messages of work on a mesh that takes a moment (import, simplification); may be empty.
using progress_fn = std::function<void(const std::string &)>;

struct point3 {
    double x = 0, y = 0, z = 0;
};

// A triangle mesh in the modeller's frame: right-handed, y up, the front of the model facing +z
// (towards a viewer who looks at it from the front). A triangle's corners run counter-clockwise
// seen from the side its outside faces.
struct mesh {
    std::vector<point3> points;
    std::vector<std::array<uint32_t, 3>> triangles;
};

point3 operator+(point3 a, point3 b);
point3 operator-(point3 a, point3 b);
point3 operator*(double s, point3 a);
double dot(point3 a, point3 b);
point3 cross(point3 a, point3 b);
double length(point3 a);
point3 normalised(point3 a);

// True when every corner of t is one of the mesh's points.
bool corners_valid(const mesh &m, const std::array<uint32_t, 3> &t);

// Merges points whose coordinates all differ by less than tolerance from an earlier kept point
// (the earliest such point wins), then cleans the mesh as clean does. Two kept points always
// differ by tolerance or more in at least one coordinate.
void weld(mesh &m, double tolerance);

// Drops triangles with a corner that is not one of the points, with a repeated corner, repeated
// triangles (the same corners in the same winding) and unused points. origin, when given,
// receives for each point kept the index it had.
void clean(mesh &m, std::vector<uint32_t> *origin = nullptr);

// Drops every triangle on the same three corners as an earlier one, in either winding; returns
// how many. A triangle and its reverse shade as two opposite faces whose normals cancel in the
// corners they share.
size_t drop_repeated_faces(mesh &m);

// Drops both triangles of every pair on the same three corners in opposite windings; returns
// how many. Simplifying folds a thin cap into such a pair: two faces that enclose nothing, on
// edges the rest of the surface runs along as well. Keeping one of the two would leave a hole;
// without both the surface is closed where it was.
size_t drop_opposite_pairs(mesh &m);

// True when every edge is shared by exactly two triangles that run along it in opposite directions.
bool is_closed(const mesh &m);

// Makes the winding consistent across every connected piece, then turns each piece outward:
// a closed piece so that it encloses a positive volume, an open one so that most of its
// triangles keep the winding they came with. Returns the number of triangles turned.
int orient_outward(mesh &m);

// The connected pieces of the mesh (triangles joined where they share a point): for every
// point the number of its piece, counted from 0 in order of the points; pieces is set to how
// many there are. A point no triangle uses is a piece of its own.
std::vector<uint32_t> piece_of_each_point(const mesh &m, size_t &pieces);

// The area of a triangle of the mesh, and of all of them.
double triangle_area(const mesh &m, const std::array<uint32_t, 3> &t);
double surface_area(const mesh &m);

// The smallest box around the points, corner lo to corner hi; both zero for no points.
void bounding_box(const mesh &m, point3 &lo, point3 &hi);

// The largest distance of a point from the origin.
double largest_radius(const mesh &m);

// Moves the centre of the bounding box to the origin and scales so that the largest radius is r.
void centre_and_fit(mesh &m, double r);

// The radius, in the programs' model units, that an object turning about the origin may reach
// and still stay inside the 320 x 200 screen at every angle, with a few pixels to spare.
double screen_fit_radius();
