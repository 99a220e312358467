// tesk-scene view: a model opened in one of the programs with one command.
#pragma once

#include <string>

#include "scene_commands.h"

struct view_options {
    std::string model;  // a mesh file or a built-in mesh name
    std::string program = "tesk_env";
    std::string palette = "gold";         // built-in name or palette file
    std::string background = "gradient";  // built-in name, picture file (.pic) or image
    up_axis up = up_axis::y;
};

// The help of the command.
std::string view_help();

// Imports the model into a scene in a temporary folder, runs the program there (in a window,
// or wherever TESK_VIDEO says) and removes the folder when it ends, whatever ended it. Returns
// the program's exit status (128 + N when signal N ended it or the tool), or that of the import.
int view_model(const view_options &o, console &c);
