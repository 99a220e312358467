// The window backend in a real X server, driven through the platform probe: the window's size,
// the frame through the palette at 4:3, typed keys, and the two ways a user ends a run.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "child_process.h"
#include "probe_pattern.h"
#include "window_run.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;

// The probe in a window of its own, showing frame 0's pattern unless told otherwise.
window_run start_probe(const x_server &server, std::vector<std::string> args = {"--still"},
                       const std::map<std::string, std::string> &extra = {}, const char *render_driver = "software") {
    args.insert(args.begin(), PLATFORM_PROBE);
    return start_in_window(server, args, extra, "", render_driver);
}

// The key codes the probe reported reading, in order.
std::vector<int> keys_read(const std::string &out) {
    std::vector<int> keys;
    for (size_t at = out.find("key "); at != std::string::npos; at = out.find("\nkey ", at + 1))
        keys.push_back(std::atoi(out.c_str() + out.find(' ', at) + 1));
    return keys;
}

TEST(WindowProbe, OpensAtASizeThatFitsTheDesktop) {
    struct {
        int screen_w, screen_h, window_w, window_h;
    } cases[] = {
        {1280, 1024, 960, 720},  // room for three times 320 x 240, and no more is taken
        {800, 600, 640, 480},
        {400, 300, 320, 240},
        {300, 200, 266, 200},    // not even once: the largest 4:3 that fits
    };
    for (auto c : cases) {
        SCOPED_TRACE("screen " + std::to_string(c.screen_w) + " x " + std::to_string(c.screen_h));
        x_server server;
        ASSERT_TRUE(start_x_server(server, x_needs::own_server, c.screen_w, c.screen_h));
        window_run probe = start_probe(server);
        ASSERT_NE(probe.window, 0u);
        window_size size = size_of(server, probe.window);
        EXPECT_EQ(size.width, c.window_w);
        EXPECT_EQ(size.height, c.window_h);
        end_with_a(server, probe);
    }
}

// The colours the probe's still frame must show in.
rgb still_frame(int x, int y) {
    probe_colour c = probe_palette(0, probe_index(x, y, 0));
    return {probe_eight_bits(c.r), probe_eight_bits(c.g), probe_eight_bits(c.b)};
}

class WindowProbeRenderer : public testing::TestWithParam<const char *> {};

TEST_P(WindowProbeRenderer, ShowsTheFrameThroughThePaletteAt4By3) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    window_run probe = start_probe(server, {"--still"}, {}, GetParam());
    ASSERT_NE(probe.window, 0u);
    window_size size = size_of(server, probe.window);
    ASSERT_EQ(size.width * 3, size.height * 4) << "the window opens at 4:3";
    expect_frame_shown(server, probe.window, size.width, size.height, still_frame);

    // Wider than 4:3, then taller: the frame keeps its shape, with black bars beside or above it.
    for (auto [w, h] : {std::pair{1000, 600}, std::pair{700, 800}}) {
        SCOPED_TRACE("resized to " + std::to_string(w) + " x " + std::to_string(h));
        x_tool(server, {"xdotool", "windowsize", "--sync", std::to_string(probe.window), std::to_string(w),
                        std::to_string(h)});
        expect_frame_shown(server, probe.window, w, h, still_frame);
    }
    end_with_a(server, probe);
}

// SDL's software renderer (the probe draws the scaled frame itself) and its OpenGL one (the
// GPU, here Mesa's software rasteriser, scales it).
INSTANTIATE_TEST_SUITE_P(Renderers, WindowProbeRenderer, testing::Values("software", "opengl"));

TEST(WindowProbe, TypedTextReachesTheProgramAsTheLayoutTypesIt) {
    struct {
        const char *layout;
        const char *text;
    } cases[] = {
        {"us", "fk;y"},
        // On a German keyboard ";" is Shift and the comma key, and "y" and "z" trade places: the
        // program gets the characters typed, not the positions of the keys.
        {"de", "y;zo"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string("layout ") + c.layout);
        x_server server;
        ASSERT_TRUE(start_x_server(server, x_needs::own_server));  // the layout is the server's own
        x_tool(server, {"setxkbmap", c.layout});
        window_run probe = start_probe(server);
        ASSERT_NE(probe.window, 0u);
        type_into(server, probe.window, c.text);
        // Enter and Escape give their old codes; Alt+Enter and F11 belong to the window.
        x_tool(server, {"xdotool", "key", "--delay", "30", "Return", "alt+Return", "F11", "F1", "Escape"});
        end_with_a(server, probe);
        std::vector<int> want;
        for (const char *p = c.text; *p; p++) want.push_back(*p);
        want.insert(want.end(), {13, 27, 'a'});
        EXPECT_EQ(keys_read(probe.child.out), want) << probe.child.out;
    }
}

TEST(WindowProbe, ClosingTheWindowEndsTheRunAsAnA) {
    x_server server;
    ASSERT_TRUE(start_x_server(server, x_needs::window_manager));
    window_run probe = start_probe(server);
    ASSERT_NE(probe.window, 0u);
    close_window(server, probe.window);
    ASSERT_TRUE(finish_child(probe.child, 10s)) << "closing the window did not end the run";
    EXPECT_EQ(exit_code(probe.child), 0) << probe.child.err;
    EXPECT_EQ(keys_read(probe.child.out), std::vector<int>{'a'}) << probe.child.out;
    EXPECT_NE(probe.child.out.find("final 0\n"), std::string::npos) << "the last key wait must not hang";
}

TEST(WindowProbe, ClosingTheWindowEndsAScriptedRunAtOnce) {
    x_server server;
    ASSERT_TRUE(start_x_server(server, x_needs::window_manager));
    std::string keys(10000, 'x');  // more than two minutes of frames
    window_run probe = start_probe(server, {}, {{"TESK_KEYS", keys}});
    ASSERT_NE(probe.window, 0u);
    close_window(server, probe.window);
    ASSERT_TRUE(finish_child(probe.child, 10s)) << "closing the window did not end the scripted run";
    EXPECT_EQ(exit_code(probe.child), 0) << probe.child.err;
    std::vector<int> read = keys_read(probe.child.out);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back(), 'a');
    EXPECT_LT(read.size(), keys.size());
}

}  // namespace
