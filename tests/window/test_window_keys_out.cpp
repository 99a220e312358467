// A session played by hand in a window, kept with TESK_KEYS_OUT: real key events land at frames
// nobody chose, and the file replayed headless through TESK_KEYS gives every frame the window
// showed, frame for frame.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "program_run.h"
#include "wait.h"
#include "window_run.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;

std::string torus_scene() { return std::string(TESK_SOURCE_DIR) + "/scenes/torus"; }

bool frame_captured(const std::string &folder, long number) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06ld.png", number);
    return std::filesystem::exists(folder + name);
}

// The frames captured into folder: 000001.png on, up to the first missing one.
long frames_in(const std::string &folder) {
    long n = 0;
    while (frame_captured(folder, n + 1)) n++;
    return n;
}

TEST(KeysOutWindow, ASessionPlayedByHandReplaysFrameForFrame) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    // Ended by "a" typed, and by the window closed, which gives the "a" that ends the run.
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "window closed" : "a typed");
        temp_folder dir;
        const std::string shown = dir.file("window"), kept = dir.file("keys.txt");
        window_run run = start_in_window(server, {program_path("tesk_env")},
                                         {{"TESK_CAPTURE", shown}, {"TESK_KEYS_OUT", kept}}, torus_scene());
        ASSERT_NE(run.window, 0u);
        // Each key once some frames have passed since the last, so that the spin and the lamp
        // change between them; which frame a key lands at is the server's business.
        for (const char *key : {"f", "g", "k"}) {
            const long before = frames_in(shown);
            ASSERT_TRUE(wait_until(20s, [&] { return frame_captured(shown, before + 5); })) << run.child.err;
            type_into(server, run.window, key);
        }
        const long before = frames_in(shown);
        ASSERT_TRUE(wait_until(20s, [&] { return frame_captured(shown, before + 5); })) << run.child.err;
        if (close)
            close_window(server, run.window);
        else
            type_into(server, run.window, "a");
        ASSERT_TRUE(finish_child(run.child, 20s)) << "the run did not end";
        ASSERT_EQ(exit_code(run.child), 0) << run.child.err;

        const std::string keys = read_file_bytes(kept);
        std::string acting;
        for (char c : keys)
            if (c != '.') acting += c;
        EXPECT_EQ(acting, "fgka");
        const long frames = frames_in(shown);
        EXPECT_EQ(static_cast<long>(keys.size()), frames) << "one key a frame";

        const std::string replayed = dir.file("replayed");
        run_result replay = run_in(program_path("tesk_env"), torus_scene(),
                                   {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys}, {"TESK_CAPTURE", replayed}});
        ASSERT_EQ(replay.exit_status, 0) << replay.err;
        std::vector<indexed_image> window_frames = captured_frames(shown), replay_frames = captured_frames(replayed);
        ASSERT_EQ(window_frames.size(), static_cast<size_t>(frames));
        ASSERT_EQ(replay_frames.size(), window_frames.size());
        for (size_t k = 0; k < window_frames.size(); k++) {
            ASSERT_EQ(replay_frames[k].pixels, window_frames[k].pixels) << "frame " << k + 1;
            ASSERT_EQ(replay_frames[k].palette, window_frames[k].palette) << "frame " << k + 1;
        }
        // The spin and the lamp moved the picture: the frames compared are not all one.
        EXPECT_NE(window_frames.front().pixels, window_frames.back().pixels);
    }
}

}  // namespace
