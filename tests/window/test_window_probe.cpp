// The window backend in a real X server, driven through the platform probe: the window's size,
// the frame through the palette at 4:3, typed keys, and the two ways a user ends a run.
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "pacing.h"
#include "probe_pattern.h"
#include "program_run.h"
#include "wait.h"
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
        int screen_w, screen_h;
        std::map<std::string, std::string> settings;
        int window_w, window_h;
    } cases[] = {
        {1280, 1024, {}, 960, 720},  // room for three times 320 x 240, and no more is taken
        {800, 600, {}, 640, 480},
        {400, 300, {}, 320, 240},
        {300, 200, {}, 266, 200},                          // not even once: the largest 4:3 that fits
        {1280, 1024, {{"TESK_ASPECT", "off"}}, 960, 600},  // square pixels: multiples of 320 x 200
        {300, 200, {{"TESK_ASPECT", "off"}}, 300, 187},
        {1280, 1024, {{"TESK_SCALE", "1"}}, 320, 240},
        {1280, 1024, {{"TESK_SCALE", "2"}, {"TESK_ASPECT", "off"}}, 640, 400},
        {1280, 1024, {{"TESK_SCALE", "many"}}, 960, 720},  // a bad value: the default
        {1280, 1024, {{"TESK_FULLSCREEN", "on"}}, 1280, 1024},
        // A scale too large for the desktop: the largest that fits, or the largest 4:3, and said.
        {1280, 1024, {{"TESK_SCALE", "16"}}, 1280, 960},
        {800, 600, {{"TESK_SCALE", "3"}}, 640, 480},
        {300, 200, {{"TESK_SCALE", "2"}}, 266, 200},
    };
    for (const auto &c : cases) {
        std::string settings;
        for (const auto &[name, value] : c.settings) settings += " " + name + "=" + value;
        SCOPED_TRACE("screen " + std::to_string(c.screen_w) + " x " + std::to_string(c.screen_h) + settings);
        x_server server;
        ASSERT_TRUE(start_x_server(server, c.screen_w, c.screen_h));
        window_run probe = start_probe(server, {"--still"}, c.settings);
        ASSERT_NE(probe.window, 0u);
        window_size size = wait_for_size(server, probe.window, c.window_w, c.window_h);
        EXPECT_EQ(size.width, c.window_w);
        EXPECT_EQ(size.height, c.window_h);
        EXPECT_EQ(is_fullscreen(server, probe.window), c.settings.count("TESK_FULLSCREEN") > 0);
        end_with_a(server, probe);
        EXPECT_EQ(probe.child.err.find("TESK_SCALE: \"many\"") != std::string::npos,
                  c.settings.count("TESK_SCALE") && c.settings.at("TESK_SCALE") == "many")
            << probe.child.err;
        const int asked = c.settings.count("TESK_SCALE") ? std::atoi(c.settings.at("TESK_SCALE").c_str()) : 0;
        if (asked > 0 && c.window_w < 320 * asked) {
            const std::string said = "TESK_SCALE: " + std::to_string(asked) + " (" + std::to_string(320 * asked) +
                                     " x " + std::to_string(240 * asked) + ") does not fit the desktop's " +
                                     std::to_string(c.screen_w) + " x " + std::to_string(c.screen_h) +
                                     "; the window opens at " + std::to_string(c.window_w) + " x " +
                                     std::to_string(c.window_h) + "\n";
            EXPECT_NE(probe.child.err.find(said), std::string::npos) << probe.child.err;
        } else {
            EXPECT_EQ(probe.child.err.find("does not fit the desktop"), std::string::npos) << probe.child.err;
        }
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
        x_tool(server,
               {"xdotool", "windowsize", "--sync", std::to_string(probe.window), std::to_string(w), std::to_string(h)});
        expect_frame_shown(server, probe.window, w, h, still_frame);
    }
    end_with_a(server, probe);
}

// The frame loop is paced by the timer, or by a vsync only while it really waits: after the
// first frames, whose vsync is still being tried, never faster than 70 Hz or the display's
// refresh, and never flat out.
TEST_P(WindowProbeRenderer, FramesComeNoFasterThanTheRetraces) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    const int frames = 120, tried = vsync_sample + 8;
    window_run probe = start_probe(server, {}, {{"TESK_KEYS", std::string(frames, 'x')}, {"TESK_PRESENT_LOG", "on"}},
                                   GetParam());
    ASSERT_NE(probe.window, 0u);
    ASSERT_TRUE(finish_child(probe.child, 20s)) << "the keys did not end the run";
    std::vector<double> shown;  // seconds
    for (size_t at = probe.child.err.find("present "); at != std::string::npos;
         at = probe.child.err.find("\npresent ", at + 1))
        shown.push_back(std::atof(probe.child.err.c_str() + probe.child.err.find(' ', at) + 1) / 1e6);
    ASSERT_GE(shown.size(), static_cast<size_t>(frames)) << probe.child.err;
    double fastest = timer_hz;
    const std::string vsync = "paced by the display's vsync at ";
    if (size_t at = probe.child.err.find(vsync); at != std::string::npos)
        fastest = std::max(fastest, std::atof(probe.child.err.c_str() + at + vsync.size()));
    double first = (shown[tried] - shown[0]) / tried,
           later = (shown.back() - shown[tried]) / (shown.size() - 1 - tried);
    EXPECT_GE(later, 0.9 / fastest) << "frames came faster than " << fastest << " a second";
    EXPECT_GE(first, 0.002) << "the first frames ran flat out";
}

// Our own pass into the window's surface (the default without a GPU, and what SDL's software
// renderer is asked for), and SDL's OpenGL renderer (the GPU, here Mesa's software rasteriser,
// scales the frame).
INSTANTIATE_TEST_SUITE_P(Renderers, WindowProbeRenderer, testing::Values("software", "opengl", ""),
                         [](const testing::TestParamInfo<const char *> &driver) {
                             return *driver.param ? std::string(driver.param) : std::string("default");
                         });

// With square pixels the 960 x 600 window is the frame three times over each way: sharp pixels
// are exactly its pixels grown, smooth ones mix neighbours between their centres.
TEST(WindowProbe, SharpPixelsAreTheFramesGrownAndSmoothOnesMixed) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    for (const char *renderer : {"software", "opengl"})
        for (const char *pixels : {"sharp", "smooth"}) {
            SCOPED_TRACE(std::string(renderer) + ", " + pixels);
            window_run probe = start_probe(
                server, {"--still"}, {{"TESK_ASPECT", "off"}, {"TESK_SCALE", "3"}, {"TESK_PIXELS", pixels}}, renderer);
            ASSERT_NE(probe.window, 0u);
            expect_frame_shown(server, probe.window, 960, 600, still_frame, true);
            rgb_image image = grab(server, probe.window);
            ASSERT_EQ(image.width, 960);
            ASSERT_EQ(image.height, 600);
            int grown = 0;
            for (int y = 0; y < 600; y++)
                for (int x = 0; x < 960; x++) {
                    const unsigned char *p = image.at(x, y);
                    if (rgb{p[0], p[1], p[2]} == still_frame(x / 3, y / 3)) grown++;
                }
            if (std::string(pixels) == "sharp")
                EXPECT_EQ(grown, 960 * 600);
            else
                EXPECT_LT(grown, 960 * 600 * 2 / 3) << "smooth pixels are not mixed";
            end_with_a(server, probe);
        }
}

// F10 shows square pixels in the same window, and 4:3 again.
TEST(WindowProbe, F10TogglesTheAspectCorrection) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    window_run probe = start_probe(server);
    ASSERT_NE(probe.window, 0u);
    window_size size = size_of(server, probe.window);
    for (bool square : {true, false}) {
        SCOPED_TRACE(square ? "square pixels" : "4:3");
        press_keys(server, probe.window, {"F10"});
        expect_frame_shown(server, probe.window, size.width, size.height, still_frame, square);
    }
    end_with_a(server, probe);
    EXPECT_EQ(keys_read(probe.child.out), std::vector<int>{'a'}) << "F10 reached the program";
}

TEST(WindowProbe, AltEnterAndF11ToggleDesktopFullscreen) {
    for (const char *key : {"alt+Return", "F11"}) {
        SCOPED_TRACE(key);
        x_server server;
        ASSERT_TRUE(start_x_server(server, 1280, 1024));
        window_run probe = start_probe(server);
        ASSERT_NE(probe.window, 0u);
        window_size windowed = size_of(server, probe.window);
        ASSERT_FALSE(is_fullscreen(server, probe.window));

        press_keys(server, probe.window, {key});
        window_size full = wait_for_size(server, probe.window, 1280, 1024);
        EXPECT_EQ(full.width, 1280);
        EXPECT_EQ(full.height, 1024);
        EXPECT_TRUE(is_fullscreen(server, probe.window));
        expect_frame_shown(server, probe.window, 1280, 1024, still_frame);  // black bars above and below

        press_keys(server, probe.window, {key});
        window_size back = wait_for_size(server, probe.window, windowed.width, windowed.height);
        EXPECT_EQ(back.width, windowed.width);
        EXPECT_EQ(back.height, windowed.height);
        EXPECT_FALSE(is_fullscreen(server, probe.window));
        expect_frame_shown(server, probe.window, windowed.width, windowed.height, still_frame);

        end_with_a(server, probe);
        EXPECT_EQ(keys_read(probe.child.out), std::vector<int>{'a'}) << key << " reached the program";
    }
}

// With no window manager (a kiosk, a bare server over VNC) nobody else makes the window
// fullscreen: it is laid over the whole screen all the same, drawn for the size it really has,
// and put back; also when the run starts in fullscreen.
TEST(WindowProbe, FullscreenWithoutAWindowManagerFillsTheScreenAndComesBack) {
    struct {
        bool start_fullscreen;
        const char *key;
    } cases[] = {{false, "F11"}, {false, "alt+Return"}, {true, "F11"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start_fullscreen ? "started in fullscreen, " : "") + c.key);
        x_server server;
        ASSERT_TRUE(start_bare_x_server(server, 1280, 1024));
        std::map<std::string, std::string> settings;
        if (c.start_fullscreen) settings["TESK_FULLSCREEN"] = "on";
        window_run probe = start_probe(server, {"--still"}, settings);
        ASSERT_NE(probe.window, 0u);
        for (int toggle = 0; toggle < 3; toggle++) {
            const bool full = (toggle % 2 == 0) == c.start_fullscreen;
            SCOPED_TRACE(full ? "fullscreen" : "windowed");
            const int w = full ? 1280 : 960, h = full ? 1024 : 720;
            window_size size = wait_for_size(server, probe.window, w, h);
            EXPECT_EQ(size.width, w);
            EXPECT_EQ(size.height, h);
            expect_frame_shown(server, probe.window, w, h, still_frame);
            if (toggle < 2) press_keys(server, probe.window, {c.key});
        }
        end_with_a(server, probe);
        EXPECT_EQ(keys_read(probe.child.out), std::vector<int>{'a'}) << c.key << " reached the program";
    }
}

// A window made larger than can be drawn (here far larger than the screen, as any client may
// make a window without a window manager to stop it) is survived: nothing is drawn while it is,
// the run goes on, and the frame is shown again once it is smaller.
TEST(WindowProbe, AWindowTooLargeToDrawIsSurvived) {
    x_server server;
    ASSERT_TRUE(start_bare_x_server(server));
    window_run probe = start_probe(server);
    ASSERT_NE(probe.window, 0u);
    const std::string id = std::to_string(probe.window);
    x_tool(server, {"xdotool", "windowsize", id, "40000", "40000"});
    window_size huge = wait_for_size(server, probe.window, 40000, 40000);
    ASSERT_EQ(huge.width, 40000);
    ASSERT_EQ(huge.height, 40000);
    // Two keys a few frames apart: the frames between them were shown at the huge size.
    type_into(server, probe.window, "xy", 100);
    EXPECT_TRUE(wait_for_output(probe.child, "key 121\n", 10s)) << probe.child.out << probe.child.err;
    ASSERT_TRUE(child_running(probe.child)) << probe.child.err;
    x_tool(server, {"xdotool", "windowsize", id, "800", "600"});
    expect_frame_shown(server, probe.window, 800, 600, still_frame);
    end_with_a(server, probe);
    EXPECT_NE(probe.child.err.find("window: 40000 x 40000 pixels are more than can be drawn"), std::string::npos)
        << probe.child.err;
}

// F12 saves the frame on show, byte for byte a captured frame, in the current folder under the
// first free name; the user's file of the first name is left alone.
TEST(WindowProbe, F12SavesTheFrameShownAsTheCaptureWritesIt) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    temp_folder here;
    here.write("tesk-0001.png", "mine");
    const std::string captures = here.file("captures");
    window_run probe = start_in_window(server, {PLATFORM_PROBE}, {{"TESK_CAPTURE", captures}}, here.path());
    ASSERT_NE(probe.window, 0u);
    // The very first frame shown precedes every copy into video memory and is never captured:
    // press F12 once captured frames are on show.
    wait_until(std::chrono::seconds(10), [&] { return std::filesystem::exists(captures + "/000002.png"); });
    ASSERT_TRUE(std::filesystem::exists(captures + "/000002.png")) << "no second frame captured within 10 s";
    press_keys(server, probe.window, {"F12"});
    end_with_a(server, probe);  // keys are taken in order: the screenshot is written by then

    EXPECT_EQ(read_file_bytes(here.file("tesk-0001.png")), "mine");
    std::string shot = read_file_bytes(here.file("tesk-0002.png"));
    ASSERT_FALSE(shot.empty()) << "no screenshot: " << probe.child.err;
    // The message gives the whole path, which says where to look.
    EXPECT_NE(probe.child.err.find("screenshot: " + here.file("tesk-0002.png") + "\n"), std::string::npos)
        << probe.child.err;
    int equal = 0, frames = 0;
    for (;; frames++) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", frames + 1);
        std::string capture = read_file_bytes(captures + name);
        if (capture.empty()) break;
        if (capture == shot) equal++;
    }
    ASSERT_GT(frames, 1);
    EXPECT_GE(equal, 1) << "the screenshot is none of the " << frames << " frames captured";
    EXPECT_EQ(keys_read(probe.child.out), std::vector<int>{'a'}) << "F12 reached the program";
}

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
        ASSERT_TRUE(start_x_server(server));
        x_tool(server, {"setxkbmap", c.layout});
        window_run probe = start_probe(server);
        ASSERT_NE(probe.window, 0u);
        type_into(server, probe.window, c.text);
        // Enter and Escape give their old codes; F10, Alt+Enter and F11 belong to the window.
        press_keys(server, probe.window,
                   {"Return", "F10", "alt+Return", "F11", "alt+Return", "F11", "F10", "F1", "Escape"});
        end_with_a(server, probe);
        std::vector<int> want;
        for (const char *p = c.text; *p; p++) want.push_back(*p);
        want.insert(want.end(), {13, 27, 'a'});
        EXPECT_EQ(keys_read(probe.child.out), want) << probe.child.out;
    }
}

TEST(WindowProbe, ClosingTheWindowEndsTheRunAsAnA) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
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
    ASSERT_TRUE(start_x_server(server));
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
