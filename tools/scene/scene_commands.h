// The subcommands of tesk-scene, each from its parsed options to an exit status.
#pragma once

#include <csignal>
#include <ostream>
#include <string>

#include "scene_import.h"
#include "scene_object.h"
#include "scene_picture.h"

// Exit statuses: success, bad input (a message names the file and the problem), bad usage.
constexpr int exit_ok = 0;
constexpr int exit_bad_input = 1;
constexpr int exit_usage = 2;

// Where a command reports: results to out, progress and problems to err.
struct console {
    std::ostream &out;
    std::ostream &err;
};

struct new_options {
    std::string dir;
    std::string mesh = "torus";           // built-in name or mesh file
    std::string palette = "gold";         // built-in name or palette file
    std::string background = "gradient";  // built-in name, picture file (.pic) or image
    object_format format = object_format::tdg1;
    up_axis up = up_axis::y;
    dither_method dither = dither_method::floyd_steinberg;
    bool force = false;
    // When given, a reader at work is stopped as soon as this turns non-zero (view's stop signal).
    const volatile std::sig_atomic_t *stop = nullptr;
};
int make_scene(const new_options &o, console &c);

struct mesh_options {
    std::string in, out;
    object_format format = object_format::tdg1;
    std::string program = "tesk_env";
    up_axis up = up_axis::y;
    bool force = false;
};
int convert_mesh(const mesh_options &o, console &c);

struct picture_options {
    std::string in, out;
    std::string palette;  // built-in name or palette file
    dither_method dither = dither_method::floyd_steinberg;
    entry_range entries;
    bool force = false;
};
int convert_picture(const picture_options &o, console &c);

int write_builtin_palette(const std::string &name, const std::string &out, bool force, console &c);

int show_scene(const std::string &dir, const std::string &out, bool force, console &c);
