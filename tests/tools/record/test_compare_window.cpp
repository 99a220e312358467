// tesk-compare --window: the four programs live in one window under an X server of the test's
// own, typed into with real key events. What the window showed, and the keys it gave the four,
// replayed by tesk-compare into a file give the same grid, frame for frame.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gif_reading.h"
#include "indexed_png.h"
#include "program_run.h"
#include "wait.h"
#include "window_run.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;

std::string tool(const std::string &name) { return std::string(TESK_BIN_DIR) + "/" + name; }
std::string torus_scene() { return std::string(TESK_SOURCE_DIR) + "/scenes/torus"; }

// Ended by "a" typed, and by the window closed. Screenshots (F12) between the keys are what the
// window showed at that moment: each is one of the grid's frames.
TEST(CompareWindow, ShowsTheGridOfTheKeysItGaveAllFour) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "window closed" : "a typed");
        temp_folder dir;
        const std::string live = dir.file("live.gif"), kept = dir.file("kept.keys");
        window_run run = start_in_window(
            server, {tool("tesk-compare"), "--window", torus_scene(), live, "--rate", "70", "--from", "1"},
            {{"TESK_KEYS_OUT", kept}}, dir.path());
        ASSERT_NE(run.window, 0u);
        // The window is black until the first grid comes: the screenshots are to be of grids.
        ASSERT_TRUE(wait_until(
            20s,
            [&] {
                const rgb_image image = grab(server, run.window);
                for (unsigned char c : image.rgb)
                    if (c != 0) return true;
                return false;
            },
            100ms))
            << "the window never showed the grid";
        type_into(server, run.window, "gh");
        press_keys(server, run.window, {"F12"});
        type_into(server, run.window, "k");
        press_keys(server, run.window, {"F12"});
        if (close)
            close_window(server, run.window);
        else
            type_into(server, run.window, "a");
        ASSERT_TRUE(finish_child(run.child, 60s)) << "the run did not end";
        ASSERT_EQ(exit_code(run.child), 0) << run.child.err;
        EXPECT_NE(run.child.out.find(live + ": 640 x 400, "), std::string::npos) << run.child.out;

        const std::string keys = read_file_bytes(kept);
        std::string acting;
        for (char c : keys)
            if (c != '.') acting += c;
        EXPECT_EQ(acting, "ghka");

        const std::string replay = dir.file("replay.gif");
        run_result offline = run_in(tool("tesk-compare"), dir.path(), {}, 120,
                                    {torus_scene(), replay, "--rate", "70", "--from", "1", "--keys-file", kept});
        ASSERT_EQ(offline.exit_status, 0) << offline.err;
        // Every frame at 70 a second from the first: the same bytes are the same frames.
        EXPECT_TRUE(read_file_bytes(live) == read_file_bytes(replay)) << "the live grid differs from the replay";

        decoded_gif grid;
        std::string why;
        ASSERT_TRUE(decode_gif(replay, grid, why)) << why;
        EXPECT_GT(grid.images.size(), 2u) << "the keys changed nothing";
        for (const char *name : {"tesk-0001.png", "tesk-0002.png"}) {
            SCOPED_TRACE(name);
            indexed_image shown;
            ASSERT_TRUE(read_indexed_png(dir.file(name), shown, &why)) << why;
            ASSERT_EQ(shown.width, 640);
            ASSERT_EQ(shown.height, 400);
            bool found = false;
            for (const shown_image &image : grid.images) found = found || image.picture.pixels == shown.pixels;
            EXPECT_TRUE(found) << "the window showed a picture that is none of the grid's frames";
        }
    }
}

// Refused before any window opens: keys given in advance, --turn, and no display to open one on.
TEST(CompareWindow, BadUsage) {
    temp_folder dir;
    struct row {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"--window", torus_scene(), "--keys", "fg"}, 2, "--window takes its keys from the window; it takes no --keys"},
        {{"--window", torus_scene(), "--turn"}, 2, "--window takes its keys from the window; it takes no --turn"},
        {{"--window"}, 2, "missing arguments"},
        {{"--window", torus_scene(), dir.file("a.gif"), "extra"}, 2, "too many arguments"},
        {{torus_scene()}, 2, "missing arguments"},
        {{"--window", torus_scene(), dir.file("a.avi")}, 1, "not a .avi file"},
        {{"--window", torus_scene()}, 1, "tesk-compare: cannot open the window: no display"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.said);
        run_result r = run_in(tool("tesk-compare"), dir.path(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 60, c.args);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    run_result r = run_in(tool("tesk-record"), dir.path(), {}, 60, {"--window", "tesk_env", torus_scene()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("unknown option --window"), std::string::npos) << r.err;
}

}  // namespace
