// Programs in windows: starting one, checking what its window shows, ending it with "a".
#include "window_run.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr int frame_w = 320, frame_h = 200;

struct rectangle {
    int x, y, w, h;
};

// Where a window of w x h shows the frame: the largest rectangle of shape aw : ah, centred.
rectangle letterbox(int w, int h, int aw, int ah) {
    // Tries the full width first and falls back to the full height when that is too tall. For 960
    // x 600 at 4:3, fh comes to 720, over 600, so the box becomes 800 x 600 at x = 80, y = 0.
    // Integer division drops fractions.
    int fw = w, fh = w * ah / aw;
    if (fh > h) {
        fh = h;
        fw = h * aw / ah;
    }
    return {(w - fw) / 2, (h - fh) / 2, fw, fh};
}

rgb pixel(const rgb_image &image, int x, int y) {
    const unsigned char *p = image.at(x, y);
    return {p[0], p[1], p[2]};
}

}  // namespace

window_run start_in_window(const x_server &server, const std::vector<std::string> &argv,
                           const std::map<std::string, std::string> &extra, const std::string &cwd,
                           const char *render_driver) {
    std::map<std::string, std::string> env = window_environment(server, render_driver);
    // Applied last, so an entry in extra replaces the window environment's value of the same name.
    for (const auto &[name, value] : extra) env[name] = value;
    window_run run;
    run.child = start_child(argv, env, -1, cwd);
    // Returns with window still 0 and no failure recorded here, so callers must check window
    // before using it.
    if (run.child.pid <= 0) return run;
    std::string why;
    run.window = find_window(server, run.child, why);
    if (run.window == 0) {
        // Comes before the message is built, which quotes the child's standard error.
        finish_child(run.child, 1s);
        ADD_FAILURE() << "the window of " << argv[0] << " was not mapped and managed: " << why
                      << "; its standard error: " << run.child.err;
    }
    return run;
}

void expect_frame_shown(const x_server &server, unsigned long window, int w, int h, const frame_colours &frame,
                        bool square_pixels) {
    rectangle box = square_pixels ? letterbox(w, h, frame_w, frame_h) : letterbox(w, h, 4, 3);
    // Scales x + 1/2 in whole numbers, to sample away from the edges of a scaled pixel. With box.w
    // = 960, x = 0 gives column 1 and x = 1 gives column 4, the middle of each run of three.
    auto centre_x = [&](int x) { return box.x + (2 * x + 1) * box.w / (2 * frame_w); };
    auto centre_y = [&](int y) { return box.y + (2 * y + 1) * box.h / (2 * frame_h); };
    rgb_image image;
    std::vector<std::string> wrong;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        image = grab(server, window);
        // Only the latest grab counts; mismatches from earlier frames are dropped.
        wrong.clear();
        // The sample points are worked out for w x h and could fall outside an image of another
        // size. Skipping leaves wrong empty, so the size assertions after the loop must catch this
        // case.
        if (image.width != w || image.height != h) continue;
        for (int y = 0; y < frame_h; y++)
            for (int x = 0; x < frame_w; x++) {
                rgb got = pixel(image, centre_x(x), centre_y(y)), want = frame(x, y);
                if (!(got == want))
                    wrong.push_back("frame pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") shows " +
                                    std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b) +
                                    ", not " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                                    std::to_string(want.b));
            }
        if (wrong.empty()) break;
    }
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    EXPECT_EQ(wrong.size(), 0u) << "frame pixels shown wrong, the first: " << (wrong.empty() ? "" : wrong[0]);
    int not_black = 0;
    // Samples every seventh row and column of the last grab. A box that fills the window leaves
    // nothing outside to check.
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 7) {
            bool outside = x < box.x || x >= box.x + box.w || y < box.y || y >= box.y + box.h;
            if (outside && !(pixel(image, x, y) == rgb{0, 0, 0})) not_black++;
        }
    EXPECT_EQ(not_black, 0) << "the letterbox around the frame is not black";
}

void end_with_a(const x_server &server, window_run &run) {
    type_into(server, run.window, "a");
    // The exit status and report are read only once the child has finished. A failed assertion
    // here leaves this function, not the calling test.
    ASSERT_TRUE(finish_child(run.child, 10s)) << "\"a\" did not end the run";
    EXPECT_EQ(exit_code(run.child), 0) << run.child.err;
    EXPECT_NE(run.child.out.find("Average frames per second: "), std::string::npos) << run.child.out;
}
