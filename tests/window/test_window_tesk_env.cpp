// tesk_env in the bundled torus scene, in a window under a real X server: the frame it renders is
// the frame the window shows, and "a" or closing the window ends the run with its report.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "program_run.h"
#include "window_run.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;

std::string torus_scene() { return std::string(TESK_SOURCE_DIR) + "/scenes/torus"; }

// The frame of a run at rest (no key acting), as a headless run captures it: frame 2 and every
// frame after it show the torus over the background.
indexed_image resting_frame() {
    temp_folder out;
    run_result run = run_in(program_path("tesk_env"), torus_scene(),
                            {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "xx"}, {"TESK_CAPTURE", out.path()}});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    std::vector<indexed_image> frames = captured_frames(out.path());
    EXPECT_EQ(frames.size(), 3u);
    return frames.size() > 1 ? frames[1] : indexed_image{};
}

// Standard output of a normal end: the reader's opening line, then the report, nothing else.
void expect_report(const std::string &out) {
    const std::string opening = "Opening object...\n", report = "Average frames per second: ";
    ASSERT_EQ(out.rfind(opening + report, 0), 0u) << out;
    EXPECT_EQ(out.find('\n', opening.size()), out.size() - 1) << out;
    EXPECT_GT(std::atof(out.c_str() + opening.size() + report.size()), 0.0) << out;
}

TEST(TeskEnvWindow, ShowsTheFrameItRendersAndAEndsTheRun) {
    indexed_image frame = resting_frame();
    ASSERT_EQ(frame.pixels.size(), 64000u);
    ASSERT_EQ(frame.palette.size(), 768u);

    x_server server;
    ASSERT_TRUE(start_x_server(server));
    window_run run = start_in_window(server, {program_path("tesk_env")}, {}, torus_scene());
    ASSERT_NE(run.window, 0u);
    window_size size = size_of(server, run.window);
    expect_frame_shown(server, run.window, size.width, size.height, [&](int x, int y) {
        const unsigned char *c = &frame.palette[3 * frame.pixels[y * 320 + x]];
        return rgb{c[0], c[1], c[2]};
    });
    end_with_a(server, run);
    expect_report(run.child.out);
}

TEST(TeskEnvWindow, ClosingTheWindowEndsTheRunWithTheReport) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    window_run run = start_in_window(server, {program_path("tesk_env")}, {}, torus_scene());
    ASSERT_NE(run.window, 0u);
    close_window(server, run.window);
    ASSERT_TRUE(finish_child(run.child, 10s)) << "closing the window did not end the run";
    EXPECT_EQ(exit_code(run.child), 0) << run.child.err;
    expect_report(run.child.out);
}

// The X server killed while the run is in a window (the server's machine going down, a lost
// VNC session): the run ends at once with a message and a failure status, every time.
TEST(TeskEnvWindow, AServerThatGoesAwayEndsTheRunWithAMessage) {
    for (int attempt = 1; attempt <= 8; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        x_server server;
        ASSERT_TRUE(start_x_server(server));
        window_run run = start_in_window(server, {program_path("tesk_env")}, {}, torus_scene());
        ASSERT_NE(run.window, 0u);
        kill(server.xvfb.pid, SIGKILL);
        ASSERT_TRUE(finish_child(run.child, 10s)) << "the run went on without its server";
        EXPECT_EQ(exit_code(run.child), 1) << run.child.err;
        EXPECT_NE(run.child.err.find("window: the connection to the X server was lost"), std::string::npos)
            << run.child.err;
        EXPECT_EQ(run.child.out, "Opening object...\n");
    }
}

}  // namespace
