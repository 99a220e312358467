// The X server of the window tests and the tools that act on it as a user would.
#include "x_server.h"

#include "program_run.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Ends a child politely, so that Xvfb removes its lock file and socket, and by force after a
// second.
void stop(child_process &child) {
    if (child.pid <= 0 || !child_running(child)) return;
    kill(child.pid, SIGTERM);
    finish_child(child, 2s);
}

// An X tool run to its end on the server, looked up in PATH (by env, as a shell would).
run_result run_tool(const x_server &server, const std::vector<std::string> &argv) {
    return run_in("/usr/bin/env", "/", {{"DISPLAY", server.display}}, 10, argv);
}

bool tool_succeeds(const x_server &server, const std::vector<std::string> &argv) {
    run_result run = run_tool(server, argv);
    return !run.timed_out && run.exit_status == 0;
}

// The number after label in a tool's output, such as "Width: 960".
int number_after(const std::string &text, const std::string &label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

}  // namespace

bool start_x_server(x_server &server, x_needs needs, int width, int height) {
    const char *display = std::getenv("DISPLAY");
    if (needs != x_needs::own_server && needs != x_needs::bare_server && display && *display) {
        server.display = display;
        server.own = false;
        if (needs != x_needs::window_manager || tool_succeeds(server, {"wmctrl", "-m"})) return true;
    }
    // Xvfb picks a free display itself and writes its number on the descriptor given.
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server.xvfb = start_child({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {});
    if (server.xvfb.pid <= 0) return false;
    if (!wait_for_output(server.xvfb, "\n", 20s)) {
        ADD_FAILURE() << "Xvfb gave no display number (is the xvfb package installed?): " << server.xvfb.err;
        return false;
    }
    server.display = ":" + std::to_string(std::atoi(server.xvfb.out.c_str()));
    server.own = true;
    if (needs == x_needs::bare_server) return true;

    server.manager = start_child({"openbox", "--sm-disable"}, {{"DISPLAY", server.display}});
    if (server.manager.pid <= 0) return false;
    for (int i = 0; i < 200; i++) {
        if (tool_succeeds(server, {"wmctrl", "-m"})) return true;
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "openbox did not take over the display " << server.display
                  << " (are the openbox and wmctrl packages installed?): " << server.manager.err;
    return false;
}

x_server::~x_server() {
    stop(manager);
    stop(xvfb);
}

std::map<std::string, std::string> window_environment(const x_server &server, const char *render_driver) {
    return {{"DISPLAY", server.display}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_RENDER_DRIVER", render_driver},
            {"WAYLAND_DISPLAY", ""},     {"TESK_VIDEO", ""},         {"TESK_KEYS", ""},
            {"TESK_CAPTURE", ""},        {"TESK_SCALE", ""},         {"TESK_ASPECT", ""},
            {"TESK_PIXELS", ""},         {"TESK_FULLSCREEN", ""},    {"TESK_VSYNC", ""},
            {"TESK_PRESENT_LOG", ""}};
}

std::string x_tool(const x_server &server, const std::vector<std::string> &argv) {
    run_result run = run_tool(server, argv);
    std::string line;
    for (const std::string &a : argv) line += a + " ";
    EXPECT_FALSE(run.timed_out) << line << "did not finish";
    EXPECT_EQ(run.exit_status, 0) << line << "failed: " << run.err;
    return run.out;
}

unsigned long find_window(const x_server &server, pid_t pid) {
    for (int i = 0; i < 200; i++) {
        run_result run = run_tool(server, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        unsigned long id = std::strtoul(run.out.c_str(), nullptr, 10);
        if (run.exit_status == 0 && id != 0) return id;
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

window_size size_of(const x_server &server, unsigned long window) {
    std::string info = x_tool(server, {"xwininfo", "-id", std::to_string(window)});
    return {number_after(info, "Width: "), number_after(info, "Height: ")};
}

rgb_image grab(const x_server &server, unsigned long window) {
    std::string ppm = x_tool(server, {"import", "-window", std::to_string(window), "-depth", "8", "ppm:-"});
    // P6, width, height, maximum value, each after white space, then one white space and the pixels.
    std::istringstream in(ppm);
    std::string magic;
    int maximum = 0;
    rgb_image image;
    in >> magic >> image.width >> image.height >> maximum;
    in.get();
    size_t bytes = 3 * static_cast<size_t>(std::max(image.width, 0)) * std::max(image.height, 0);
    size_t start = static_cast<size_t>(in.tellg());
    if (magic != "P6" || maximum != 255 || !in || ppm.size() < start + bytes) {
        ADD_FAILURE() << "import gave no 8-bit PPM of window " << window;
        return {};
    }
    image.rgb.assign(ppm.begin() + static_cast<long>(start), ppm.begin() + static_cast<long>(start + bytes));
    return image;
}

namespace {

// Gives the window the keyboard: through the window manager when there is one.
void give_keyboard(const x_server &server, unsigned long window) {
    std::string id = std::to_string(window);
    if (!tool_succeeds(server, {"xdotool", "windowactivate", "--sync", id}))
        x_tool(server, {"xdotool", "windowfocus", "--sync", id});
}

}  // namespace

void type_into(const x_server &server, unsigned long window, const std::string &text, int delay_ms) {
    give_keyboard(server, window);
    x_tool(server, {"xdotool", "type", "--delay", std::to_string(delay_ms), text});
}

void press_keys(const x_server &server, unsigned long window, const std::vector<std::string> &keys) {
    give_keyboard(server, window);
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "30"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    x_tool(server, argv);
}

window_size wait_for_size(const x_server &server, unsigned long window, int w, int h) {
    window_size size;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        size = size_of(server, window);
        if (size.width == w && size.height == h) break;
        std::this_thread::sleep_for(50ms);
    }
    return size;
}

bool is_fullscreen(const x_server &server, unsigned long window) {
    std::string state = x_tool(server, {"xprop", "-id", std::to_string(window), "_NET_WM_STATE"});
    return state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}

void close_window(const x_server &server, unsigned long window) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    x_tool(server, {"wmctrl", "-i", "-c", id});
}
