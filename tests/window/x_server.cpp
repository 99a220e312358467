// The X server of the window tests and the tools that act on it as a user would.
#include "x_server.h"

#include "program_run.h"
#include "x_client.h"

#include <signal.h>
#include <sys/wait.h>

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

// openbox rebuilds stale font caches before it manages anything, which can take long on a slow
// machine; a program's window takes a second or two, more under the sanitizers.
constexpr std::chrono::seconds window_manager_wait{60}, program_window_wait{20};

bool tool_succeeds(const x_server &server, const std::vector<std::string> &argv) {
    run_result run = run_tool(server, argv);
    return !run.timed_out && run.exit_status == 0;
}

// The number after label in a tool's output, such as "Width: 960".
int number_after(const std::string &text, const std::string &label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

bool start_server(x_server &server, bool window_manager, int width, int height) {
    // Xvfb picks a free display itself and writes its number on the descriptor given.
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server.xvfb = start_child({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {});
    if (server.xvfb.pid <= 0) return false;
    if (!wait_for_output(server.xvfb, "\n", 20s)) {
        ADD_FAILURE() << "Xvfb gave no display number within 20 s (is the xvfb package installed?): "
                      << server.xvfb.err;
        return false;
    }
    server.display = ":" + std::to_string(std::atoi(server.xvfb.out.c_str()));
    server.window_manager = window_manager;
    if (!window_manager) return true;

    // openbox answers wmctrl as soon as it has taken the screen, before it manages windows (a
    // window mapped then may wait for minutes): wait until it has managed one of ours.
    server.manager = start_child({"openbox", "--sm-disable"}, {{"DISPLAY", server.display}});
    if (server.manager.pid <= 0) return false;
    std::string outcome = wait_until_managing(server.display, window_manager_wait,
                                              [&] { return child_running(server.manager); });
    if (outcome.empty()) return true;
    finish_child(server.manager, 1s);
    ADD_FAILURE() << "openbox on " << server.display << ": " << outcome
                  << " (are the openbox and wmctrl packages installed?): " << server.manager.err;
    return false;
}

}  // namespace

bool start_x_server(x_server &server, int width, int height) { return start_server(server, true, width, height); }

bool start_bare_x_server(x_server &server, int width, int height) { return start_server(server, false, width, height); }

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

unsigned long find_window(const x_server &server, child_process &child, std::string &why) {
    auto next_nudge = std::chrono::steady_clock::now() + 1s;
    for (auto end = std::chrono::steady_clock::now() + program_window_wait;;) {
        std::string error;
        std::vector<client_window> windows = windows_of(server.display, child.pid, &error);
        for (const client_window &w : windows)
            if (w.viewable && (w.managed || !server.window_manager)) return w.id;
        std::string seen = !error.empty()        ? error
                           : windows.empty()     ? "no window"
                           : windows[0].viewable ? "a window mapped but not managed by the window manager (no WM_STATE)"
                           : windows[0].managed  ? "a window managed but not mapped"
                                                 : "a window neither mapped nor managed";
        if (!child_running(child)) {
            why = (WIFEXITED(child.status) ? "it exited with status " + std::to_string(WEXITSTATUS(child.status))
                                           : "a signal ended it (" + std::to_string(WTERMSIG(child.status)) + ")") +
                  ", having had " + seen;
            return 0;
        }
        // A window that asked to be shown and was not, a second on: perhaps a request the
        // window manager sits on.
        if (server.window_manager && !windows.empty() && std::chrono::steady_clock::now() >= next_nudge) {
            nudge_window_manager(server.display);
            next_nudge = std::chrono::steady_clock::now() + 1s;
        }
        if (std::chrono::steady_clock::now() >= end) {
            why = "it had " + seen + " after " + std::to_string(program_window_wait.count()) + " s";
            return 0;
        }
        std::this_thread::sleep_for(20ms);  // between looks at the window tree
    }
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
