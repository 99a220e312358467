// The window's title names the program, the scene folder and the frame rate of the last second,
// and changes as the rate is measured; a scene given as the argument is the scene named.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "program_run.h"
#include "wait.h"
#include "window_run.h"
#include "x_client.h"
#include "x_server.h"

namespace {

TEST(WindowTitle, NamesProgramSceneAndFrameRate) {
    x_server server;
    ASSERT_TRUE(start_x_server(server));
    const std::string scene = std::string(TESK_SOURCE_DIR) + "/scenes/knot";
    // Started elsewhere with the scene as its argument: the title still names the scene.
    window_run run = start_in_window(server, {program_path("teskenv2"), scene}, {}, TESK_SOURCE_DIR);
    ASSERT_NE(run.window, 0u);
    std::string title;
    wait_until(
        std::chrono::seconds(10),
        [&] {
            title = x_tool(server, {"xdotool", "getwindowname", std::to_string(run.window)});
            return title.find("fps") != std::string::npos;
        },
        std::chrono::milliseconds(50));
    const std::string head = "teskenv2 \u2014 knot \u2014 ";
    ASSERT_EQ(title.rfind(head, 0), 0u) << title;
    // What a window manager shows: _NET_WM_NAME, in UTF-8, the dashes as they are.
    const std::string net_name = text_property(server.display, run.window, "_NET_WM_NAME", "UTF8_STRING");
    EXPECT_EQ(net_name.rfind(head, 0), 0u) << "_NET_WM_NAME: " << net_name;
    int fps = std::atoi(title.c_str() + head.size());
    // Paced at 70 frames a second, or by the display; any measured rate is a positive number.
    EXPECT_GT(fps, 0) << title;
    // At rest until a key: the title says which keys start it, and stops saying so after one.
    EXPECT_NE(title.find(" fps \u2014 f g h spin it, k ; o l turn the lamp, a ends\n"), std::string::npos) << title;
    press_keys(server, run.window, {"f"});
    wait_until(
        std::chrono::seconds(10),
        [&] {
            title = x_tool(server, {"xdotool", "getwindowname", std::to_string(run.window)});
            return title.find(" fps\n") != std::string::npos;
        },
        std::chrono::milliseconds(50));
    EXPECT_NE(title.find(" fps\n"), std::string::npos) << "the hint stays after a key: " << title;
    end_with_a(server, run);
    EXPECT_EQ(run.child.err.find("f g h spin"), std::string::npos) << "a hint on a standard error that is no terminal";
}

}  // namespace
