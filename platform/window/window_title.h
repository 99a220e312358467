// The window's title: the program, the scene folder it runs in and the frame rate of the last
// second, as "tesk_env — torus — 70 fps", and the keys that start it until the first key.
// Internal to platform/.
#pragma once

#include <string>

#include "pacing.h"

// The last part of the current directory's path: the scene's folder name ("/" at the root).
std::string scene_folder_name();

// The title for program in scene; fps < 0 while no whole second has been measured; with the key
// hint at the end when hint is true.
std::string window_title(const std::string &program, const std::string &scene, int fps, bool hint = false);

// Counts the frames shown and says when a second is over, so the title changes once a second.
struct title_clock {
    pacing_clock::time_point since{};
    int frames = -1;  // -1 before the first frame

    // Notes a frame shown at now. True when a second or more has passed since the last count
    // began; fps is then the frames shown per second in it, rounded, and a new count begins.
    bool frame_shown(pacing_clock::time_point now, int &fps);
};
