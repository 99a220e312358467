// Each program's whole frame on a scene, against the floor of any frame: two copies of 64000
// bytes (the frame shown, the background brought back), timed in the same run, interleaved
// with the frames so that both see the same machine. Plain C++, so that the browser build runs
// the same measurement under Node.js.
//
//     tesk_frame_time [--paced] [SCENE] [FRAMES] [ROUNDS]
//
// SCENE is a bundled scene (default torus), FRAMES the frames of its spin timed in a round
// (default 400), ROUNDS how many rounds (default 15); the middle round is reported. The
// threads are the programs' own choice (TESK_THREADS fixes them). Frames come back to back, or
// with --paced one every 1/70 s, as in a window or the page, each timed alone: the caches and the
// processor's clock are then what a frame a display's period after the last one finds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "bands.h"
#include "family.h"
#include "frame_scene.h"
#include "two_copies_time.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr size_t frame_bytes = 64000;

double microseconds(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The wait between paced frames: about a display's period at 70 Hz (14.3 ms), the frames
// themselves taking well under a millisecond.
void wait_a_period() {
#ifdef __EMSCRIPTEN__
    emscripten_sleep(14);  // the event loop's own wait, as the page's retrace
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(14));
#endif
}

double frame_round(frame_scene &s, const family_member &p, int first, int frames, bool paced) {
    s.install();
    if (paced) {
        double sum = 0;
        for (int k = first; k < first + frames; k++) {
            wait_a_period();
            const clock_type::time_point start = clock_type::now();
            s.frame(p, k);
            sum += microseconds(clock_type::now() - start);
        }
        return sum / frames;
    }
    const clock_type::time_point start = clock_type::now();
    for (int k = first; k < first + frames; k++) s.frame(p, k);
    return microseconds(clock_type::now() - start) / frames;
}

double middle(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

int whole_number(const char *text, const char *what, int least) {
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || n < least || n > 1000000) {
        std::fprintf(stderr, "tesk_frame_time: %s must be a whole number from %d to 1000000, not %s\n", what, least,
                     text);
        std::exit(2);
    }
    return static_cast<int>(n);
}

}  // namespace

int main(int argc, char **argv) {
    const bool paced = argc > 1 && std::strcmp(argv[1], "--paced") == 0;
    if (paced) argc--, argv++;
    if (argc > 4 || (argc > 1 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: tesk_frame_time [--paced] [SCENE] [FRAMES] [ROUNDS]\n");
        return 2;
    }
    const std::string scene_name = argc > 1 ? argv[1] : "torus";
    const int frames = argc > 2 ? whole_number(argv[2], "FRAMES", 1) : 400;
    const int rounds = argc > 3 ? whole_number(argv[3], "ROUNDS", 1) : 15;

    std::vector<frame_scene> scenes;
    for (size_t i = 0; i < std::size(family); i++) scenes.push_back(frame_scene::bundled(scene_name));
    std::vector<unsigned char> shown(frame_bytes), drawn(frame_bytes, 1), background(frame_bytes, 2);

    // Pixels covered and faces drawn, on average over the frames timed.
    double pixels = 0;
    {
        frame_scene probe = frame_scene::bundled(scene_name);
        for (int k = 0; k < frames; k++) pixels += probe.covered_pixels(family[0], k);
        pixels /= frames;
    }

    std::vector<double> copy_times;
    std::vector<std::vector<double>> frame_times(std::size(family));
    // A round of each first, untimed: the caches, the threads and the programs' own choices of
    // how to draw settle.
    for (size_t i = 0; i < std::size(family); i++) frame_round(scenes[i], family[i], 0, frames, paced);
    for (int r = 0; r < rounds; r++) {
        copy_times.push_back(two_copies_microseconds(shown.data(), drawn.data(), background.data(), frames));
        for (size_t i = 0; i < std::size(family); i++)
            frame_times[i].push_back(frame_round(scenes[i], family[i], 0, frames, paced));
    }
    const double copies_us = middle(copy_times);

    std::printf("scene %s, %.0f pixels covered on average, %d frames of its spin a round%s, middle of %d rounds,\n",
                scene_name.c_str(), pixels, frames, paced ? " one every 1/70 s" : "", rounds);
    std::printf("%d drawing thread%s at most; two copies of 64000 bytes: %.3f us\n\n", raster::drawing_threads(),
                raster::drawing_threads() == 1 ? "" : "s", copies_us);
    std::printf("%-10s %12s %12s\n", "program", "us a frame", "x the copies");
    for (size_t i = 0; i < std::size(family); i++) {
        const double t = middle(frame_times[i]);
        std::printf("%-10.*s %12.2f %12.1f\n", static_cast<int>(family[i].name.size()), family[i].name.data(), t,
                    t / copies_us);
    }
    return 0;
}
