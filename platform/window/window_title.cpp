// The window's title, and the once-a-second count of frames that feeds it.
#include "window_title.h"

#include "key_hint.h"

#include <unistd.h>

#include <cmath>
#include <vector>

// Composes the title from its parts and measures the frame rate shown in it, by counting frames
// until at least a second has gone by. The functions share no state: the caller carries fps from
// the clock to the title, and a negative one leaves the rate out.
std::string scene_folder_name() {
    std::vector<char> buffer(4096);
    if (!getcwd(buffer.data(), buffer.size())) return "";
    std::string path = buffer.data();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string window_title(const std::string &program, const std::string &scene, int fps, bool hint) {
    std::string title = program;
    if (!scene.empty()) title += " \u2014 " + scene;
    if (fps >= 0) title += " \u2014 " + std::to_string(fps) + " fps";
    if (hint) title += std::string(" \u2014 ") + key_hint;
    return title;
}

bool title_clock::frame_shown(pacing_clock::time_point now, int &fps) {
    // The first frame only starts the interval and isn't counted.
    if (frames < 0) {
        since = now;
        frames = 0;
        return false;
    }
    frames++;
    auto elapsed = std::chrono::duration<double>(now - since).count();
    if (elapsed < 1.0) return false;
    // Divided by the real elapsed time, not by 1: 71 frames in 1.02 s give 69.6, so 70.
    fps = static_cast<int>(std::lround(frames / elapsed));
    since = now;
    frames = 0;
    return true;
}
