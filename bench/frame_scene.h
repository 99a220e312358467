// A scene held the way the programs hold it, for timing their frame pipeline outside their
// loop: a bundled scene folder or a generated torus, the four programs' frame steps, and
// fixed frames of a spin about all three axes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datatype.h"
#include "family.h"

struct frame_scene {
    std::vector<vertex> vertices;
    std::vector<face> faces;
    std::vector<sort_face> list;
    int32_t no_of_vertices = 0, no_of_faces = 0;
    int32_t count = 0;  // entries of the draw list after the visibility test
    vertex lamp{};
    std::vector<unsigned char> draw, background, map1, map2;

    // Loads scenes/<name> of the source tree with the programs' own readers.
    static frame_scene bundled(const std::string &name);
    // A torus of about the bundled torus's size on the screen with around x across x 2 faces;
    // scaled by grow, so that a grown one spins past the eye.
    static frame_scene torus(int around, int across, double grow = 1);
    // A fan of faces at rest, each from one corner 32000 pixels left of the screen to two corners
    // on it 115 rows apart: the walk crosses 32000 columns off the screen on every row.
    static frame_scene fan_far_left(int faces);
    // Faces at rest each covering the whole screen, one over the other: the deepest overdraw.
    static frame_scene stacked(int faces);
    bool spins = true;  // false: every frame at rest

    // Installs this scene's buffers as screen2, screen3, env_map and env_map2.
    void install();
    // The frame's steps up to the sorted draw list, for frame k of a spin by pi/100 a frame
    // about each axis, as the program of row p takes them: a program without shading maps turns
    // the normals with the positions, one with two maps takes the second map's frame too.
    void rotate(const family_member &p, int k);
    void map_space(const family_member &p);
    void project();
    void visibility();
    void sort();
    void draw_faces(const family_member &p);
    // A whole frame: the steps above, the lamp marker, the triangles and the copy to the screen.
    void frame(const family_member &p, int k);
    // Pixels of the frame that the triangles of frame k cover.
    int32_t covered_pixels(const family_member &p, int k);
};
