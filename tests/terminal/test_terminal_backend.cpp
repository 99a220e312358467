// TESK_VIDEO=terminal in a real terminal: a program run in a tmux session of its own, its pane
// read back cell by cell with its colours, resized, ended with "a" and with Ctrl+C; the terminal's
// settings compared before and after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "pseudo_terminal.h"
#include "scene_files.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

std::string find_in_path(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A tmux server of the test's own, on a socket in a temporary folder, killed at the end. The
// folder also holds the scene and what the session's shell writes.
class tmux_server {
public:
    tmux_server() : tmux_(find_in_path("tmux")), socket_(folder.file("tmux.socket")) {}
    ~tmux_server() {
        if (!tmux_.empty()) run({"kill-server"});
    }
    bool present() const { return !tmux_.empty(); }

    run_result run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-S", socket_, "-f", "/dev/null"});
        return run_in(tmux_, folder.path(), {}, 10, args);
    }
    // Starts the session "t" of columns x rows running the shell script.
    run_result start_session(int columns, int rows, const std::string &script) const {
        return run({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c",
                    folder.path(), script});
    }

    // The pane as text, with its colours as escape sequences when colours is true.
    std::string pane(bool colours) const {
        // -N: a row's last cells are spaces in a colour, which must not be trimmed.
        std::vector<std::string> args = {"capture-pane", "-p", "-N", "-t", "t"};
        if (colours) args.push_back("-e");
        return run(args).out;
    }
    std::string format(const std::string &f) const {
        std::string out = run({"display-message", "-p", "-t", "t", f}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    temp_folder folder;

private:
    std::string tmux_, socket_;
};

// Waits up to ten seconds for done(), looking every 20 ms.
bool wait_until(const std::function<bool()> &done) { return ::wait_until(10s, done, 20ms); }

// A colour as a pane shows it: 0xRRGGBB, xterm_colour + index, or none (the terminal's default).
constexpr long xterm_colour = 1L << 24;
constexpr long no_colour = -1;

struct cell {
    std::string text;
    long foreground = no_colour, background = no_colour;
};

// The cells of a pane captured with its escape sequences, row after row.
std::vector<std::vector<cell>> parse_pane(const std::string &captured) {
    std::vector<std::vector<cell>> rows(1);
    long foreground = no_colour, background = no_colour;
    for (size_t i = 0; i < captured.size();) {
        unsigned char c = static_cast<unsigned char>(captured[i]);
        if (c == '\n') {
            rows.emplace_back();
            i++;
        } else if (c == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
            size_t end = captured.find_first_of("ABCDEFGHJKmsu", i + 2);
            if (end == std::string::npos) break;
            if (captured[end] == 'm') {
                std::vector<long> p;
                std::stringstream params(captured.substr(i + 2, end - i - 2));
                for (std::string n; std::getline(params, n, ';');) p.push_back(n.empty() ? 0 : std::stol(n));
                if (p.empty()) p.push_back(0);
                for (size_t k = 0; k < p.size(); k++) {
                    long *target = p[k] == 38 ? &foreground : p[k] == 48 ? &background : nullptr;
                    if (target && k + 4 < p.size() + 0 && p[k + 1] == 2) {
                        *target = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                        k += 4;
                    } else if (target && k + 2 < p.size() + 0 && p[k + 1] == 5) {
                        *target = xterm_colour + p[k + 2];
                        k += 2;
                    } else if (p[k] == 0) {
                        foreground = background = no_colour;
                    } else if (p[k] == 39) {
                        foreground = no_colour;
                    } else if (p[k] == 49) {
                        background = no_colour;
                    }
                }
            }
            i = end + 1;
        } else {
            size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            rows.back().push_back({captured.substr(i, length), foreground, background});
            i += length;
        }
    }
    return rows;
}

// The two pixels a cell shows, upper and lower; false for a cell that is not a half block or a
// space (or has no colour).
bool pixels_of(const cell &c, long &upper, long &lower) {
    if (c.text == "\u2580") {
        upper = c.foreground;
        lower = c.background;
    } else if (c.text == "\u2584") {
        upper = c.background;
        lower = c.foreground;
    } else if (c.text == " ") {
        upper = lower = c.background;
    } else {
        return false;
    }
    return upper != no_colour && lower != no_colour;
}

long colour_of(const indexed_image &frame, int x, int y) {
    const unsigned char *rgb = &frame.palette[3 * frame.pixels[static_cast<size_t>(y) * frame.width + x]];
    return long(rgb[0]) << 16 | long(rgb[1]) << 8 | rgb[2];
}

// Where the frame is drawn in the pane: its first cell column and row, and its size in pixels
// (one a cell across, two a cell down).
struct placement {
    int column, row, width, height;
};

// True when the pane shows frame at place, each pixel the frame pixel under its centre; says what
// differs first in why.
bool pane_shows(const std::string &captured, const indexed_image &frame, placement place, std::string &why) {
    auto rows = parse_pane(captured);
    for (int y = 0; y < place.height; y++) {
        int row = place.row + y / 2;
        for (int x = 0; x < place.width; x++) {
            int column = place.column + x;
            if (row >= static_cast<int>(rows.size()) || column >= static_cast<int>(rows[row].size())) {
                why = "the pane has no cell at column " + std::to_string(column) + ", row " + std::to_string(row);
                return false;
            }
            long upper, lower;
            if (!pixels_of(rows[row][column], upper, lower)) {
                why = "cell " + std::to_string(column) + ", " + std::to_string(row) + " is not a coloured half block";
                return false;
            }
            long expected = colour_of(frame, (2 * x + 1) * 320 / (2 * place.width),
                                      (2 * y + 1) * 200 / (2 * place.height));
            if ((y % 2 == 0 ? upper : lower) != expected) {
                why = "pixel " + std::to_string(x) + ", " + std::to_string(y) + " differs";
                return false;
            }
        }
    }
    return true;
}

class TerminalBackend : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.present()) << "tmux is not installed (build.sh installs it)";
        write_scene(server.folder);
    }

    // Starts the program in a session of columns x rows whose shell notes the terminal's settings
    // before and after, and the exit status.
    // before comes first in the script ("trap '' PIPE; "), after follows the program on the shell's
    // line (" | true"), video is the backend.
    void start(const std::string &program, int columns, int rows, const std::string &settings,
               const std::string &after = "", const std::string &video = "terminal", const std::string &before = "") {
        std::string script = before + "trap : INT; stty -a > before.txt; env -u TESK_KEYS " + settings +
                             " TESK_VIDEO=" + video + " TESK_CAPTURE=capture " + program_path(program) + after +
                             "; echo $? > status.txt; stty -a > after.part; mv after.part after.txt; exec sleep 600";
        run_result r = server.start_session(columns, rows, script);
        ASSERT_EQ(r.exit_status, 0) << r.err;
    }

    // The frame the program shows at rest: every frame after the first is the same.
    indexed_image resting_frame() {
        EXPECT_TRUE(wait_until([&] { return access(server.folder.file("capture/000002.png").c_str(), F_OK) == 0; }))
            << "no frame was captured; the pane shows:\n"
            << server.pane(false);
        indexed_image frame;
        std::string why;
        EXPECT_TRUE(read_indexed_png(server.folder.file("capture/000002.png"), frame, &why)) << why;
        return frame;
    }

    void expect_shown(const indexed_image &frame, placement place) {
        std::string why;
        EXPECT_TRUE(wait_until([&] { return pane_shows(server.pane(true), frame, place, why); }))
            << why << "; the pane shows:\n"
            << server.pane(false);
    }

    // After the program ended: its status as the shell saw it, and the terminal as it was.
    void expect_terminal_given_back(const std::string &status) {
        ASSERT_TRUE(wait_until([&] { return access(server.folder.file("after.txt").c_str(), F_OK) == 0; }))
            << "the program did not end; the pane shows:\n"
            << server.pane(false);
        EXPECT_EQ(read_file_bytes(server.folder.file("status.txt")), status + "\n");
        // The size may have changed since (the test resized the window); the modes may not.
        auto modes = [](const std::string &stty) { return stty.substr(std::min(stty.size(), stty.find('\n'))); };
        std::string before = read_file_bytes(server.folder.file("before.txt"));
        EXPECT_NE(modes(before).find("icanon"), std::string::npos) << before;
        EXPECT_EQ(modes(read_file_bytes(server.folder.file("after.txt"))), modes(before));
        EXPECT_EQ(server.format("#{alternate_on}"), "0") << "still on the alternate screen";
        EXPECT_EQ(server.format("#{cursor_flag}"), "1") << "the cursor is still hidden";
    }

    tmux_server server;
};

TEST_F(TerminalBackend, ShowsTheFrameFollowsAResizeAndEndsOnA) {
    start("teskreal", 100, 40, "COLORTERM=truecolor");
    indexed_image frame = resting_frame();
    // 100 x 80 pixels hold a 4:3 picture 100 wide and 75 tall, taken as 74 (whole cells): cell
    // rows 1 to 37.
    expect_shown(frame, {0, 1, 100, 74});

    ASSERT_EQ(server.run({"resize-window", "-t", "t", "-x", "60", "-y", "40"}).exit_status, 0);
    // 60 x 80 pixels: 60 x 45, taken as 44, from pixel row 18 (cell row 9).
    expect_shown(frame, {0, 9, 60, 44});
    ASSERT_EQ(server.run({"resize-window", "-t", "t", "-x", "120", "-y", "20"}).exit_status, 0);
    // 120 x 40 pixels: 53 x 40 in the middle, from column 33.
    expect_shown(frame, {33, 0, 53, 40});

    ASSERT_EQ(server.run({"send-keys", "-t", "t", "a"}).exit_status, 0);
    EXPECT_TRUE(wait_until([&] {
        return server.pane(false).find("teskreal: press any key to end") != std::string::npos;
    })) << server.pane(false);
    std::string after_a = server.pane(false);
    // The report, and the keys that start it on standard error, which is the terminal here, said
    // as the display opened, after the object was read.
    EXPECT_NE(after_a.find("Opening object...\nteskreal: f g h spin it, k ; o l turn the lamp, a ends\n"
                           "Average frames per second: "),
              std::string::npos)
        << after_a;
    EXPECT_EQ(access(server.folder.file("status.txt").c_str(), F_OK), -1) << "ended before the last key";
    ASSERT_EQ(server.run({"send-keys", "-t", "t", "x"}).exit_status, 0);
    expect_terminal_given_back("0");
}

TEST_F(TerminalBackend, CtrlCGivesTheTerminalBack) {
    start("tesk_env", 80, 24, "COLORTERM=truecolor");
    indexed_image frame = resting_frame();
    // 80 x 48 pixels: 64 x 48 from column 8.
    expect_shown(frame, {8, 0, 64, 48});
    ASSERT_EQ(server.run({"send-keys", "-t", "t", "C-c"}).exit_status, 0);
    expect_terminal_given_back("130");
    EXPECT_EQ(server.pane(false).find("\u2580"), std::string::npos) << "the picture is still on the screen";
}

// SIGTERM and SIGHUP from outside end the run as they always did, and the terminal is given back.
class TerminalBackendSignal : public TerminalBackend, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Signals, TerminalBackendSignal, testing::Values(SIGTERM, SIGHUP));

TEST_P(TerminalBackendSignal, GivesTheTerminalBack) {
    start("teskenv2", 80, 24, "COLORTERM=truecolor");
    indexed_image frame = resting_frame();
    expect_shown(frame, {8, 0, 64, 48});
    // The program is the one child of the session's shell.
    std::string shell = server.format("#{pane_pid}");
    pid_t program = 0;
    ASSERT_TRUE(wait_until([&] {
        std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
        return static_cast<bool>(children >> program);
    }));
    ASSERT_EQ(kill(program, GetParam()), 0);
    expect_terminal_given_back(std::to_string(128 + GetParam()));
}

// The report sent into a pipe whose reader has gone: the run ends (by SIGPIPE, or with the
// message when SIGPIPE is ignored), and the terminal is as it was, after the terminal backend and
// after headless with keys from the terminal.
struct closed_pipe_case {
    const char *video, *before, *said;
};
const closed_pipe_case closed_pipe_cases[] = {
    {"terminal", "", nullptr},
    {"headless", "", nullptr},
    {"headless", "trap '' PIPE; ", "tesk_env: cannot write to standard output: Broken pipe"},
};

class TerminalClosedPipe : public TerminalBackend, public testing::WithParamInterface<closed_pipe_case> {};

INSTANTIATE_TEST_SUITE_P(Runs, TerminalClosedPipe, testing::ValuesIn(closed_pipe_cases));

TEST_P(TerminalClosedPipe, AReportIntoItGivesTheTerminalBack) {
    const closed_pipe_case &c = GetParam();
    // The pipe's reader ends at once; the shell's status is its own.
    start("tesk_env", 80, 24, "COLORTERM=truecolor", " | true", c.video, c.before);
    resting_frame();
    ASSERT_EQ(server.run({"send-keys", "-t", "t", "a"}).exit_status, 0);
    if (c.said) {
        // Still there when the report is lost: it says so, then waits for its last key.
        EXPECT_TRUE(wait_until([&] { return server.pane(false).find(c.said) != std::string::npos; }))
            << server.pane(false);
        ASSERT_EQ(server.run({"send-keys", "-t", "t", "x"}).exit_status, 0);
    }
    expect_terminal_given_back("0");
}

// A fatal error after the display opened (a palette that cannot be read) closes it first: its
// message is on the user's screen, and the terminal as it was.
TEST_F(TerminalBackend, AFatalErrorIsSaidOnTheUsersScreen) {
    std::remove(server.folder.file("colors.pal").c_str());
    ASSERT_EQ(mkdir(server.folder.file("colors.pal").c_str(), 0700), 0);
    start("tesk_env", 80, 24, "COLORTERM=truecolor");
    expect_terminal_given_back("1");
    EXPECT_NE(server.pane(false).find("Opening object...\ntesk_env: f g h spin it, k ; o l turn the lamp, a ends\n"
                                      "Palette Read Failed."),
              std::string::npos)
        << server.pane(false);
}

// What the drawing settings have to say is said before the picture takes the screen, so it is
// still there on the user's screen after the run, not drawn over and lost with the picture.
TEST_F(TerminalBackend, ABadSettingIsSaidBeforeThePicture) {
    start("teskreal", 80, 24, "COLORTERM=truecolor TESK_THREADS=x TESK_SIMD=y TESK_COVERAGE=z");
    resting_frame();
    ASSERT_EQ(server.run({"send-keys", "-t", "t", "a", "x"}).exit_status, 0);
    expect_terminal_given_back("0");
    const std::string pane = server.pane(false);
    for (const char *said : {"TESK_THREADS: \"x\"", "TESK_SIMD: \"y\"", "TESK_COVERAGE: \"z\""})
        EXPECT_NE(pane.find(said), std::string::npos) << said << " is not on the screen:\n" << pane;
}

// A session played on the terminal, kept with TESK_KEYS_OUT, replays headless frame for frame.
TEST_F(TerminalBackend, KeysKeptReplayFrameForFrame) {
    start("tesk_env", 80, 24, "COLORTERM=truecolor TESK_KEYS_OUT=keys.txt");
    const std::string shown = server.folder.file("capture");
    auto frame_captured = [&](long k) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06ld.png", k);
        return access((shown + name).c_str(), F_OK) == 0;
    };
    auto frames_in = [&] {
        long n = 0;
        while (frame_captured(n + 1)) n++;
        return n;
    };
    // Each key some frames after the last, so that the spin and the lamp change in between.
    for (const char *key : {"f", "g", "k", "a"}) {
        const long before = frames_in();
        ASSERT_TRUE(wait_until([&] { return frame_captured(before + 5); })) << server.pane(false);
        ASSERT_EQ(server.run({"send-keys", "-t", "t", key}).exit_status, 0);
    }
    ASSERT_TRUE(wait_until([&] { return server.pane(false).find("press any key to end") != std::string::npos; }))
        << server.pane(false);
    ASSERT_EQ(server.run({"send-keys", "-t", "t", "x"}).exit_status, 0);
    expect_terminal_given_back("0");

    const std::string keys = read_file_bytes(server.folder.file("keys.txt"));
    std::string acting;
    for (char c : keys)
        if (c != '.') acting += c;
    EXPECT_EQ(acting, "fgka");
    std::vector<indexed_image> terminal_frames = captured_frames(shown);
    EXPECT_EQ(keys.size(), terminal_frames.size()) << "one key a frame";
    run_result replay = run_in(program_path("tesk_env"), server.folder.path(),
                               {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys}, {"TESK_CAPTURE", "replayed"}});
    ASSERT_EQ(replay.exit_status, 0) << replay.err;
    std::vector<indexed_image> replay_frames = captured_frames(server.folder.file("replayed"));
    ASSERT_EQ(replay_frames.size(), terminal_frames.size());
    for (size_t k = 0; k < terminal_frames.size(); k++) {
        ASSERT_EQ(replay_frames[k].pixels, terminal_frames[k].pixels) << "frame " << k + 1;
        ASSERT_EQ(replay_frames[k].palette, terminal_frames[k].palette) << "frame " << k + 1;
    }
}

// Keys that cannot be kept are said as the display opens, under the picture; said again with the
// cause after the report, on the user's screen, and the exit status is 2.
TEST_F(TerminalBackend, KeysThatCannotBeKeptAreSaidOnTheUsersScreen) {
    start("tesk_env", 160, 30, "COLORTERM=truecolor TESK_KEYS_OUT=none/keys.txt");  // the message on one line
    resting_frame();
    ASSERT_EQ(server.run({"send-keys", "-t", "t", "a", "x"}).exit_status, 0);
    expect_terminal_given_back("2");
    const std::string pane = server.pane(false);
    EXPECT_NE(pane.find("TESK_KEYS_OUT: the keys of this run were not kept in none/keys.txt (none/.keys.txt."),
              std::string::npos)
        << pane;
    EXPECT_NE(pane.find(".partial: No such file or directory)"), std::string::npos) << pane;
}

// Without COLORTERM the cells take xterm colours: each near the frame's, and none of 24 bits.
TEST_F(TerminalBackend, TakesTheNearestXtermColoursWithoutTrueColour) {
    start("teskfake", 80, 24, "-u COLORTERM");
    indexed_image frame = resting_frame();
    // 80 x 48 pixels: 64 x 48 from column 8, every cell of it coloured once the first frame is there.
    std::string captured;
    std::vector<std::vector<cell>> rows;
    ASSERT_TRUE(wait_until([&] {
        captured = server.pane(true);
        rows = parse_pane(captured);
        long upper, lower;
        for (int y = 0; y < 24; y++)
            for (int x = 8; x < 72; x++)
                if (y >= static_cast<int>(rows.size()) || x >= static_cast<int>(rows[y].size()) ||
                    !pixels_of(rows[y][x], upper, lower))
                    return false;
        return true;
    })) << server.pane(false);
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    int checked = 0;
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5) {
            long upper, lower;
            ASSERT_TRUE(pixels_of(rows[y / 2][8 + x], upper, lower));
            long shown = y % 2 == 0 ? upper : lower;
            ASSERT_GE(shown, xterm_colour + 16);
            ASSERT_LE(shown, xterm_colour + 255);
            int index = static_cast<int>(shown - xterm_colour), r, g, b;
            if (index >= 232) {
                r = g = b = 8 + 10 * (index - 232);
            } else {
                r = levels[(index - 16) / 36];
                g = levels[(index - 16) / 6 % 6];
                b = levels[(index - 16) % 6];
            }
            long want = colour_of(frame, (2 * x + 1) * 320 / 128, (2 * y + 1) * 200 / 96);
            // No colour is farther than half the cube's widest step from its nearest.
            EXPECT_LE(std::abs(r - (want >> 16 & 255)), 48) << x << ", " << y;
            EXPECT_LE(std::abs(g - (want >> 8 & 255)), 48) << x << ", " << y;
            EXPECT_LE(std::abs(b - (want & 255)), 48) << x << ", " << y;
            checked++;
        }
    EXPECT_GT(checked, 50);
    ASSERT_EQ(server.run({"send-keys", "-t", "t", "a", "x"}).exit_status, 0);
    expect_terminal_given_back("0");
}

// --- In a pseudo-terminal of the test's own, read byte by byte ---

// What the backend writes to take the terminal's screen and to give it back.
constexpr char alternate_screen_on[] = "\x1b[?1049h";
constexpr char alternate_screen_off[] = "\x1b[?1049l";

// A program with a pseudo-terminal of 80 x 24 as its standard input, output and error, in a
// process group of its own (not orphaned, so that a stop signal stops it); the test reads
// everything it writes from the other side, or leaves it unread.
class pty_run {
public:
    // file_size_limit: a limit on the size of the files the program writes (0: none), standing
    // in for a full disk; SIGXFSZ is ignored then, so that a write past it fails.
    pty_run(const std::string &program, const std::string &folder, const std::map<std::string, std::string> &settings,
            rlim_t file_size_limit = 0) {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        if (tty.master < 0 || ioctl(tty.master, TIOCSWINSZ, &size) != 0) return;
        fcntl(tty.master, F_SETFL, fcntl(tty.master, F_GETFL) | O_NONBLOCK);
        std::map<std::string, std::string> env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
        for (const auto &[name, value] : settings) env[name] = value;
        std::vector<std::string> vars;
        for (char **e = environ; *e; e++) {
            std::string var = *e;
            std::string name = var.substr(0, var.find('='));
            if (name.rfind("TESK_", 0) != 0 && !env.count(name)) vars.push_back(var);
        }
        for (const auto &[name, value] : env)
            if (!value.empty()) vars.push_back(name + "=" + value);
        std::string path = program_path(program);
        std::vector<char *> argv = {path.data(), nullptr}, envp;
        for (std::string &v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        const int slave = tty.slave;
        pid = fork();
        if (pid == 0) {
            // Only calls that are safe after a fork.
            setpgid(0, 0);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s = 1; s < NSIG; s++) signal(s, SIG_DFL);
            if (file_size_limit > 0) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{file_size_limit, file_size_limit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            }
            if (chdir(folder.c_str()) != 0) _exit(126);
            for (int fd = 0; fd < 3; fd++) dup2(slave, fd);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (pid > 0) setpgid(pid, pid);
    }
    ~pty_run() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Reads what the program wrote so far, without waiting.
    void read_shown() {
        char buffer[65536];
        for (ssize_t n; (n = read(tty.master, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
    }
    // Reads until done() holds, or ten seconds have passed; done()'s last answer.
    bool read_until(const std::function<bool()> &done) {
        return wait_until([&] {
            read_shown();
            return done();
        });
    }
    // Waits for the program to end or stop (reading on meanwhile when read is true), up to ten
    // seconds: true when it did.
    bool wait_for_change(bool read) {
        return wait_until([&] {
            if (read) read_shown();
            pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
            if (got == pid && !WIFSTOPPED(status)) ended = true;
            return got == pid;
        });
    }
    // True while the program's main thread waits in a write to the terminal or in a wait for room
    // there (the backend's ppoll): the terminal takes nothing more.
    bool blocked_in_output() const {
        std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
        long number = -1;
        return static_cast<bool>(syscall >> number) && (number == SYS_write || number == SYS_ppoll);
    }

    pseudo_terminal tty;
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
    std::string shown;
};

// A terminal whose output is stopped, or that nobody reads until its buffer is full: the frame
// the program writes waits for room, and still SIGTSTP stops the program, SIGCONT lets it go on
// and SIGTERM ends it, each giving the terminal its modes back. Raw mode has flow control off, so
// Ctrl+S and Ctrl+Q are keys of the program, not a stop of its picture.
struct blocked_output_case {
    const char *what;
    bool stopped;  // by tcflow; otherwise unread
};
const blocked_output_case blocked_output_cases[] = {{"stopped output", true}, {"a full buffer", false}};
void PrintTo(const blocked_output_case &c, std::ostream *out) { *out << c.what; }

class TerminalBlockedOutput : public testing::TestWithParam<blocked_output_case> {};

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalBlockedOutput, testing::ValuesIn(blocked_output_cases),
                         [](const auto &param) { return param.param.stopped ? "Stopped" : "Unread"; });

TEST_P(TerminalBlockedOutput, SignalsStillStopAndEndTheRun) {
    const blocked_output_case &c = GetParam();
    temp_folder folder;
    write_scene(folder);
    pty_run run("tesk_env", folder.path(), {{"TESK_VIDEO", "terminal"}});
    ASSERT_GT(run.pid, 0);
    const termios before = run.tty.mode();
    ASSERT_NE(before.c_iflag & IXON, 0u) << "a new pseudo-terminal has flow control on";
    ASSERT_TRUE(run.read_until([&] {
        return run.tty.raw() && run.shown.find(alternate_screen_on) != std::string::npos;
    })) << run.shown;
    EXPECT_EQ(run.tty.mode().c_iflag & IXON, 0u) << "Ctrl+S would stop the picture";
    run.tty.type("fgh");  // a spin: every frame draws cells anew

    if (c.stopped) {
        ASSERT_EQ(tcflow(run.tty.slave, TCOOFF), 0);
    }
    ASSERT_TRUE(wait_until([&] {
        if (c.stopped) run.read_shown();
        return run.blocked_in_output();
    })) << "the program never waited for the terminal";

    ASSERT_EQ(kill(run.pid, SIGTSTP), 0);
    ASSERT_TRUE(run.wait_for_change(c.stopped)) << "SIGTSTP did not stop the program";
    ASSERT_TRUE(WIFSTOPPED(run.status));
    EXPECT_EQ(run.tty.mode().c_lflag, before.c_lflag) << "stopped with the terminal raw";
    EXPECT_EQ(run.tty.mode().c_iflag, before.c_iflag);
    ASSERT_EQ(kill(run.pid, SIGCONT), 0);
    ASSERT_TRUE(run.tty.wait_until_raw(10s)) << "it went on without taking raw mode again";

    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    ASSERT_TRUE(run.wait_for_change(c.stopped)) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status;
    EXPECT_EQ(run.tty.mode().c_lflag, before.c_lflag);
    EXPECT_EQ(run.tty.mode().c_iflag, before.c_iflag);
    if (!c.stopped) {
        // Room is made for the way back (the frame nobody read is dropped): the terminal leaves
        // the picture's screen and shows its cursor.
        run.read_shown();
        EXPECT_TRUE(run.shown.ends_with("\x1b[?25h\x1b[?1049l")) << run.shown.substr(run.shown.size() - 200);
    }
    tcflow(run.tty.slave, TCOON);
}

// What the capture says while the picture is up (when standard error is the picture's terminal)
// is not drawn over the picture, where the next frames would cover it and leaving the screen
// would take it away: it comes after the terminal has its own screen back.
struct held_message_case {
    const char *what;
    const char *capture;     // TESK_CAPTURE, in the scene folder
    rlim_t file_size_limit;  // 0: none
    const char *said;
};
const held_message_case held_message_cases[] = {
    {"a disk that fills", "frames", 1000, "; no further frames are captured\r\n"},
    {"a folder that cannot be made", "phong.cfg/frames", 0,
     "TESK_CAPTURE: cannot make the folder phong.cfg/frames: Not a directory; no frames are captured\r\n"},
};
void PrintTo(const held_message_case &c, std::ostream *out) { *out << c.what; }

class TerminalCaptureMessage : public testing::TestWithParam<held_message_case> {};

INSTANTIATE_TEST_SUITE_P(Captures, TerminalCaptureMessage, testing::ValuesIn(held_message_cases),
                         [](const auto &param) { return param.param.file_size_limit ? "FullDisk" : "NoFolder"; });

TEST_P(TerminalCaptureMessage, ComesAfterThePicture) {
    const held_message_case &c = GetParam();
    temp_folder folder;
    write_scene(folder);
    pty_run run("tesk_env", folder.path(),
                {{"TESK_VIDEO", "terminal"}, {"TESK_KEYS", "fgh.......a"}, {"TESK_CAPTURE", c.capture}},
                c.file_size_limit);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.wait_for_change(true)) << run.shown;
    run.read_shown();
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << run.status;
    const size_t on = run.shown.find(alternate_screen_on), off = run.shown.find(alternate_screen_off);
    ASSERT_NE(on, std::string::npos) << run.shown;
    ASSERT_NE(off, std::string::npos) << run.shown;
    EXPECT_EQ(run.shown.find(alternate_screen_on, on + 1), std::string::npos) << "the screen was taken twice";
    EXPECT_GT(run.shown.find("TESK_CAPTURE", on), off) << "said over the picture";
    const size_t said = run.shown.find(c.said);
    ASSERT_NE(said, std::string::npos) << run.shown.substr(off);
    // Then the report, then the frames lost.
    const size_t report = run.shown.find("Average frames per second: ", said);
    EXPECT_NE(report, std::string::npos) << run.shown.substr(off);
    EXPECT_NE(run.shown.find(" frames shown were not captured, from ", report), std::string::npos)
        << run.shown.substr(off);
}

}  // namespace
