// The window backend in a real X server, driven through the platform probe: the window's size,
// the frame through the palette at 4:3, typed keys, and the two ways a user ends a run.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "child_process.h"
#include "probe_pattern.h"
#include "x_server.h"

namespace {

using namespace std::chrono_literals;

// The probe running in a window of its own.
struct probe_window {
    child_process child;
    unsigned long window = 0;
};

// Starts the probe on the server, with extra changes to its environment, and waits for its window.
probe_window start_probe(const x_server &server, std::vector<std::string> args = {"--still"},
                         const std::map<std::string, std::string> &extra = {},
                         const char *render_driver = "software") {
    std::map<std::string, std::string> env = window_environment(server, render_driver);
    for (const auto &[name, value] : extra) env[name] = value;
    args.insert(args.begin(), PLATFORM_PROBE);
    probe_window probe;
    probe.child = start_child(args, env);
    if (probe.child.pid > 0) probe.window = find_window(server, probe.child.pid);
    if (probe.window == 0) {
        finish_child(probe.child, 1s);
        ADD_FAILURE() << "the probe's window never appeared: " << probe.child.err;
    }
    return probe;
}

// The key codes the probe reported reading, in order.
std::vector<int> keys_read(const std::string &out) {
    std::vector<int> keys;
    for (size_t at = out.find("key "); at != std::string::npos; at = out.find("\nkey ", at + 1))
        keys.push_back(std::atoi(out.c_str() + out.find(' ', at) + 1));
    return keys;
}

// Ends the probe by typing "a" and checks that the run ended normally with its report.
void end_with_a(const x_server &server, probe_window &probe) {
    type_into(server, probe.window, "a");
    ASSERT_TRUE(finish_child(probe.child, 10s)) << "\"a\" did not end the run";
    EXPECT_EQ(exit_code(probe.child), 0) << probe.child.err;
    EXPECT_NE(probe.child.out.find("Average frames per second: "), std::string::npos) << probe.child.out;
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
        probe_window probe = start_probe(server);
        ASSERT_NE(probe.window, 0u);
        window_size size = size_of(server, probe.window);
        EXPECT_EQ(size.width, c.window_w);
        EXPECT_EQ(size.height, c.window_h);
        end_with_a(server, probe);
    }
}

// The colour the probe's still frame has at frame pixel (x, y), as the window must show it.
struct rgb {
    int r, g, b;
    bool operator==(const rgb &) const = default;
};
rgb expected_colour(int x, int y) {
    probe_colour c = probe_palette(0, probe_index(x, y, 0));
    return {probe_eight_bits(c.r), probe_eight_bits(c.g), probe_eight_bits(c.b)};
}
rgb pixel(const rgb_image &image, int x, int y) {
    const unsigned char *p = image.at(x, y);
    return {p[0], p[1], p[2]};
}

// The rectangle a window of w x h shows the frame in: the largest 4:3 one, centred.
struct rectangle {
    int x, y, w, h;
};
rectangle letterbox(int w, int h) {
    int fw = w, fh = w * 3 / 4;
    if (fh > h) {
        fh = h;
        fw = h * 4 / 3;
    }
    return {(w - fw) / 2, (h - fh) / 2, fw, fh};
}

// Grabs the window until it shows the still frame at size w x h (a new size or the first frame
// may take a few retraces to arrive), then checks the centre of every frame pixel, and that all
// around the frame is black.
void expect_frame_shown(const x_server &server, unsigned long window, int w, int h) {
    rectangle box = letterbox(w, h);
    auto centre_x = [&](int x) { return box.x + (2 * x + 1) * box.w / (2 * probe_width); };
    auto centre_y = [&](int y) { return box.y + (2 * y + 1) * box.h / (2 * probe_height); };
    rgb_image image;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        image = grab(server, window);
        if (image.width == w && image.height == h &&
            pixel(image, centre_x(probe_width - 1), centre_y(probe_height - 1)) ==
                expected_colour(probe_width - 1, probe_height - 1) &&
            pixel(image, centre_x(0), centre_y(0)) == expected_colour(0, 0))
            break;
    }
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    int wrong = 0;
    for (int y = 0; y < probe_height; y++)
        for (int x = 0; x < probe_width; x++) {
            rgb got = pixel(image, centre_x(x), centre_y(y)), want = expected_colour(x, y);
            if (!(got == want) && ++wrong <= 5)
                ADD_FAILURE() << "frame pixel (" << x << ", " << y << ") shows " << got.r << "," << got.g << ","
                              << got.b << ", not " << want.r << "," << want.g << "," << want.b;
        }
    EXPECT_EQ(wrong, 0) << "frame pixels shown wrong";
    int not_black = 0;
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 7) {
            bool outside = x < box.x || x >= box.x + box.w || y < box.y || y >= box.y + box.h;
            if (outside && !(pixel(image, x, y) == rgb{0, 0, 0})) not_black++;
        }
    EXPECT_EQ(not_black, 0) << "the letterbox around the frame is not black";
}

class WindowProbeRenderer : public testing::TestWithParam<const char *> {};

TEST_P(WindowProbeRenderer, ShowsTheFrameThroughThePaletteAt4By3) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    probe_window probe = start_probe(server, {"--still"}, {}, GetParam());
    ASSERT_NE(probe.window, 0u);
    window_size size = size_of(server, probe.window);
    ASSERT_EQ(size.width * 3, size.height * 4) << "the window opens at 4:3";
    expect_frame_shown(server, probe.window, size.width, size.height);

    // Wider than 4:3, then taller: the frame keeps its shape, with black bars beside or above it.
    for (auto [w, h] : {std::pair{1000, 600}, std::pair{500, 600}}) {
        SCOPED_TRACE("resized to " + std::to_string(w) + " x " + std::to_string(h));
        x_tool(server, {"xdotool", "windowsize", "--sync", std::to_string(probe.window), std::to_string(w),
                        std::to_string(h)});
        expect_frame_shown(server, probe.window, w, h);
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
        probe_window probe = start_probe(server);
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
    probe_window probe = start_probe(server);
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
    probe_window probe = start_probe(server, {}, {{"TESK_KEYS", keys}});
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
