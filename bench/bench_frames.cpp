// Each stage of a frame (rotation, map-space normals, projection, visibility, sort, each
// program's draw_faces, to_screen) on fixed frames, and whole frames, on every bundled scene,
// on tori the programs load and on tori of about 1000, 2000 and 5000 faces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bands.h"
#include "common.h"
#include "frame_scene.h"
#include "normal_batch.h"
#include "program.h"

namespace {

// Frames of the spin a stage is timed on, in turn: one frame alone would time one pose.
constexpr int poses = 16;
constexpr int first_pose = 20;

struct scene_entry {
    std::string name;
    frame_scene (*make)();
};

const scene_entry scene_table[] = {
    {"cube", [] { return frame_scene::bundled("cube"); }},
    {"knot", [] { return frame_scene::bundled("knot"); }},
    {"sphere", [] { return frame_scene::bundled("sphere"); }},
    {"torus", [] { return frame_scene::bundled("torus"); }},
    {"vase", [] { return frame_scene::bundled("vase"); }},
    // Tori every program loads (at most 480 vertices): half and twice the bundled one's faces, and
    // the larger of them nearer, covering more of the screen.
    {"torus480", [] { return frame_scene::torus(16, 15); }},
    {"torus960", [] { return frame_scene::torus(24, 20); }},
    {"torus960near", [] { return frame_scene::torus(24, 20, 1.8); }},
    {"torus1k", [] { return frame_scene::torus(25, 20); }},
    {"torus2k", [] { return frame_scene::torus(40, 25); }},
    {"torus5k", [] { return frame_scene::torus(50, 50); }},
    // Geometry that reaches far off the screen: a torus spinning past the eye, and a fan of
    // faces from 32000 pixels left of the screen.
    {"near_eye", [] { return frame_scene::torus(40, 12, 3.46); }},
    {"fan1000", [] { return frame_scene::fan_far_left(1000); }},
    // The deepest overdraw: 1000 faces each over the whole screen.
    {"stack1000", [] { return frame_scene::stacked(1000); }},
};

// The scenes are loaded once, on first use, and kept.
frame_scene &scene_named(const scene_entry &e) {
    static std::vector<std::pair<std::string, frame_scene>> loaded;
    for (auto &l : loaded)
        if (l.first == e.name) return l.second;
    loaded.emplace_back(e.name, e.make());
    return loaded.back().second;
}

struct prepared_poses {
    std::vector<frame_scene> frames;
    std::vector<std::vector<sort_face>> unsorted;  // each pose's draw list before the sort
    double pixels = 0;                             // pixels the triangles cover, on average over the poses
    double overdraw = 0;                           // how deep the triangles lie (raster::overdraw_percent), on average
};

// The poses prepared up to the sorted draw list, each in a scene of its own.
prepared_poses &prepared(const scene_entry &e, const family_member &p) {
    static std::vector<std::pair<std::string, prepared_poses>> cache;
    std::string key = e.name + "/" + std::string(p.name);
    for (auto &c : cache)
        if (c.first == key) return c.second;
    prepared_poses result;
    std::vector<frame_scene> frames(poses, scene_named(e));
    for (int i = 0; i < poses; i++) {
        frame_scene &s = frames[static_cast<size_t>(i)];
        // The copies' faces still point into the original's vertices: point them at their own.
        for (int32_t a = 0; a < s.no_of_faces; a++) {
            face &f = s.faces[static_cast<size_t>(a)];
            const vertex *base = scene_named(e).vertices.data();
            f.P1 = s.vertices.data() + (f.P1 - base);
            f.P2 = s.vertices.data() + (f.P2 - base);
            f.P3 = s.vertices.data() + (f.P3 - base);
        }
        result.pixels += s.covered_pixels(p, first_pose + i) / static_cast<double>(poses);
        s.visibility();
        result.unsorted.push_back(s.list);
        s.sort();
        result.overdraw += static_cast<double>(raster::overdraw_percent(s.list.data())) / poses;
    }
    result.frames = std::move(frames);
    cache.emplace_back(key, std::move(result));
    return cache.back().second;
}

enum class stage { rotation, map_space, projection, visibility, sort, draw_faces, to_screen, frame };

void time_stage(benchmark::State &state, const scene_entry &e, const family_member &p, stage st) {
    prepared_poses &poses_of = prepared(e, p);
    std::vector<frame_scene> &frames = poses_of.frames;
    int i = 0;
    int64_t faces = 0;
    const uint64_t pow_before = raster::teskreal_pow_fallbacks();
    for (auto _ : state) {
        frame_scene &s = frames[static_cast<size_t>(i)];
        s.install();
        switch (st) {
        case stage::rotation: s.rotate(p, first_pose + i); break;
        case stage::map_space: s.map_space(p); break;
        case stage::projection: s.project(); break;
        case stage::visibility: s.visibility(); break;
        case stage::sort:
            // The sort works on the list as the visibility test leaves it: a copy of that list
            // (7 KB for the torus) and its sort.
            std::copy_n(poses_of.unsorted[static_cast<size_t>(i)].begin(), s.count, s.list.begin());
            s.sort();
            break;
        case stage::draw_faces: s.draw_faces(p); break;
        case stage::to_screen: to_screen(); break;
        case stage::frame: s.frame(p, first_pose + i); break;
        }
        faces += s.count;
        benchmark::ClobberMemory();
        i = (i + 1) % poses;
    }
    state.counters["faces"] = benchmark::Counter(static_cast<double>(faces) / static_cast<double>(state.iterations()));
    state.counters["pixels"] = poses_of.pixels;
    state.counters["overdraw_percent"] = poses_of.overdraw;
    if (p.rule == pixel_rule::teskreal && (st == stage::draw_faces || st == stage::frame))
        state.counters["pow_calls"] = benchmark::Counter(
            static_cast<double>(raster::teskreal_pow_fallbacks() - pow_before) /
            static_cast<double>(state.iterations()));
}

const char *const stage_names[] = {"rotation", "map_space",  "projection", "visibility",
                                   "sort",     "draw_faces", "to_screen",  "frame"};

// Registered for every scene: the whole frame and draw_faces for each program; the stages that
// do not depend on the program for the family's first row only, and the rotation of a program
// without maps (normals turned too) and the map space of one with two.
struct registrar {
    registrar() {
        for (const scene_entry &e : scene_table) {
            for (const family_member &p : family) {
                for (int si = 0; si < 8; si++) {
                    stage st = static_cast<stage>(si);
                    bool per_program = st == stage::draw_faces || st == stage::frame ||
                                       (st == stage::rotation && p.shading_maps == 0) ||
                                       (st == stage::map_space && p.shading_maps == 2);
                    if (!per_program && &p != &family[0]) continue;
                    std::string name = std::string(stage_names[si]) + "/" + e.name + "/" + std::string(p.name);
                    benchmark::RegisterBenchmark(
                        name.c_str(), [&e, &p, st](benchmark::State &state) { time_stage(state, e, p, st); });
                }
            }
        }
    }
} registered;

}  // namespace
