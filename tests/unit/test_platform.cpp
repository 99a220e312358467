// The platform layer: in-process checks of what needs no display (indexed PNG files, the DAC
// expansion, the graphics library's codes and driver table, video memory, allocation, clock),
// and the platform probe run headless as a child process for keys, captures and terminal input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alloc.h"
#include "backends.h"
#include "child_process.h"
#include "clock.h"
#include "graphics.h"
#include "indexed_png.h"
#include "probe_pattern.h"
#include "program_run.h"
#include "pseudo_terminal.h"
#include "scoped_env.h"
#include "vga.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// --- Indexed PNG files and the DAC expansion ---

TEST(DacExpansion, SixBitComponentsFillTheEightBitRange) {
    struct {
        unsigned char six, eight;
    } cases[] = {{0, 0},    {1, 4},    {15, 60}, {16, 65},      {31, 125}, {32, 130},
                 {62, 251}, {63, 255}, {64, 0},  {64 + 63, 255}};  // bits above the sixth are not part of the component
    for (auto c : cases) EXPECT_EQ(expand6(c.six), c.eight) << "component " << int(c.six);
}

TEST(IndexedPng, RoundTripKeepsIndicesAndExpandsThePalette) {
    temp_folder dir;
    std::vector<unsigned char> pixels(probe_width * probe_height);
    for (int y = 0; y < probe_height; y++)
        for (int x = 0; x < probe_width; x++) pixels[y * probe_width + x] = probe_index(x, y, 5);
    unsigned char palette6[768];
    for (int i = 0; i < 768; i++) palette6[i] = static_cast<unsigned char>((i * 37) % 64);

    std::string path = dir.path() + "/frame.png", why;
    ASSERT_TRUE(write_indexed_png(path, pixels.data(), probe_width, probe_height, palette6, &why)) << why;
    indexed_image image;
    ASSERT_TRUE(read_indexed_png(path, image, &why)) << why;
    EXPECT_EQ(image.width, probe_width);
    EXPECT_EQ(image.height, probe_height);
    EXPECT_EQ(image.pixels, pixels);
    ASSERT_EQ(image.palette.size(), 768u);
    for (int i = 0; i < 768; i++) ASSERT_EQ(image.palette[i], expand6(palette6[i])) << "palette byte " << i;
}

TEST(IndexedPng, FailuresNameTheFile) {
    temp_folder dir;
    unsigned char pixels[4] = {}, palette6[768] = {};
    std::string why;
    std::string unwritable = dir.path() + "/no/such/folder/frame.png";
    EXPECT_FALSE(write_indexed_png(unwritable, pixels, 2, 2, palette6, &why));
    EXPECT_NE(why.find(unwritable), std::string::npos) << why;

    std::string not_png = dir.path() + "/text.png";
    std::ofstream(not_png) << "not a picture\n";
    indexed_image image;
    why.clear();
    EXPECT_FALSE(read_indexed_png(not_png, image, &why));
    EXPECT_NE(why.find(not_png), std::string::npos) << why;
}

// --- The graphics library, video memory, the status register ---

TEST(GraphicsLibrary, EveryCodeHasItsOwnText) {
    const int codes[] = {grOk,        grNoInitGraph, grNotDetected,    grFileNotFound,  grInvalidDriver, grNoLoadMem,
                         grNoScanMem, grNoFloodMem,  grFontNotFound,   grNoFontMem,     grInvalidMode,   grError,
                         grIOerror,   grInvalidFont, grInvalidFontNum, grInvalidVersion};
    std::set<std::string> texts;
    for (int code : codes) {
        const char *text = grapherrormsg(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_GT(std::strlen(text), 0u) << code;
        EXPECT_TRUE(texts.insert(text).second) << "code " << code << " repeats \"" << text << "\"";
    }
    const char *unknown = grapherrormsg(-99);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(texts.count(unknown), 0u) << "an unknown code reads like a known one";
}

// The driver table is process-wide (other tests register "svga256" too), so its whole story is
// one test.
TEST(GraphicsLibrary, DriverTableAndInitgraphRefusals) {
    int svga = installuserdriver("svga256", nullptr);
    EXPECT_GE(svga, 0);
    EXPECT_EQ(installuserdriver("svga256", nullptr), svga);
    EXPECT_EQ(installuserdriver("SVGA256", nullptr), svga) << "driver names are file names, of either case";
    int other = installuserdriver("vesa", nullptr);
    EXPECT_GE(other, 0);
    EXPECT_NE(other, svga);

    struct {
        int driver, mode, result;
    } refusals[] = {
        {other, 0, grFileNotFound},        // registered, but there is no such driver
        {svga + 100, 0, grInvalidDriver},  // never registered
        {grInvalidDriver, 0, grInvalidDriver},
        {svga, 1, grInvalidMode},
    };
    for (auto r : refusals) {
        int driver = r.driver, mode = r.mode;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(graphresult(), r.result) << "driver " << r.driver << " mode " << r.mode;
    }

    int registered = 0;
    while (registered < 20 && installuserdriver(("extra" + std::to_string(registered)).c_str(), nullptr) >= 0)
        registered++;
    EXPECT_LE(registered, 8) << "the table has room for ten names";
    EXPECT_EQ(installuserdriver("one more", nullptr), grError);
    EXPECT_EQ(installuserdriver("svga256", nullptr), svga) << "a full table still knows its names";
}

TEST(GraphicsLibrary, ModeLimits) {
    EXPECT_EQ(getmaxx(), 319);
    EXPECT_EQ(getmaxy(), 199);
}

TEST(VideoMemory, SegmentA000IsTheWholeGraphicsWindow) {
    unsigned char *base = MK_FP(0xA000, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(MK_FP(0xA000, 320), base + 320);
    EXPECT_EQ(MK_FP(0xA000, 0xFFFF), base + 0xFFFF);
    base[0] = 1;
    base[0xFFFF] = 2;  // the last byte of the window is memory too, though not shown
    EXPECT_EQ(base[0xFFFF], 2);
    EXPECT_EQ(MK_FP(0xB800, 0), nullptr);
    EXPECT_EQ(MK_FP(0, 0), nullptr);
}

bool retrace_bit() { return (inportb(vga_status_port) & vga_retrace_bit) != 0; }

TEST(StatusRegister, RetraceBitAlternatesWithoutADisplay) {
    // In text mode a retrace comes at once, so the frame loop's two waits never hang. Another
    // test may have left a retrace begun: the first read that sets the bit is the fixed point.
    if (!retrace_bit()) {
        ASSERT_TRUE(retrace_bit());
    }
    EXPECT_FALSE(retrace_bit());
    EXPECT_TRUE(retrace_bit());
    EXPECT_FALSE(retrace_bit());
    EXPECT_EQ(inportb(0x60), 0xFF);
}

TEST(StatusRegister, EveryGraphicsModeStartsOutsideARetrace) {
    scoped_env video("TESK_VIDEO", "headless"), capture("TESK_CAPTURE", nullptr);
    int driver = installuserdriver("svga256", nullptr), mode = 0;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    EXPECT_TRUE(retrace_bit());
    closegraph();  // in the middle of that retrace
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    EXPECT_TRUE(retrace_bit()) << "the first read in a new mode waits for a retrace of its own";
    EXPECT_FALSE(retrace_bit());
    closegraph();
}

// --- Allocation and the clock ---

TEST(Allocation, BlocksComeZeroedEvenWhenMemoryIsReused) {
    constexpr unsigned long size = 100000;  // past the old 64 KiB block limit
    for (int round = 0; round < 3; round++) {
        auto *block = static_cast<unsigned char *>(farcalloc(size, 1));
        ASSERT_NE(block, nullptr);
        for (unsigned long i = 0; i < size; i++) ASSERT_EQ(block[i], 0) << "byte " << i << " round " << round;
        std::memset(block, 0xAB, size);  // dirty it for the next round
        farfree(block);
    }
    farfree(nullptr);
}

TEST(Allocation, ProductThatOverflowsGivesNull) {
    EXPECT_EQ(farcalloc(~0UL / 2 + 1, 2), nullptr);
    EXPECT_EQ(farcalloc(2, ~0UL / 2 + 1), nullptr);
    EXPECT_EQ(farcalloc(~0UL, ~0UL), nullptr);
}

TEST(Clock, ReadingsDifferByTheTimeThatPassed) {
    int32_t before = clock_ms();
    std::this_thread::sleep_for(30ms);
    int32_t after = clock_ms();
    EXPECT_GE(after - before, 30);
}

// --- The probe, headless ---

std::string probe_path() { return PLATFORM_PROBE; }

using environment = std::map<std::string, std::string>;  // an empty value removes the variable

environment headless(const char *keys, const std::string &capture = "") {
    return {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys ? keys : ""}, {"TESK_CAPTURE", capture}};
}

run_result run_probe(const environment &env, double seconds = 20) {
    return run_in(probe_path(), fs::temp_directory_path().string(), env, seconds);
}

// The lines the probe prints for its keys, in order, up to "frames N" and its report.
std::string key_lines(const std::vector<int> &keys) {
    std::string out;
    for (int k : keys) out += "key " + std::to_string(k) + "\n";
    return out + "frames " + std::to_string(keys.size()) + "\n";
}

// What the probe printed with its frame-rate figure, which varies, taken out.
std::string without_rate(const std::string &out) {
    const std::string report = "Average frames per second: ";
    size_t at = out.find(report);
    if (at == std::string::npos) return out;
    size_t end = out.find('\n', at);
    return out.substr(0, at) + report + "...\n" + (end == std::string::npos ? "" : out.substr(end + 1));
}

TEST(ProbeHeadless, ScriptedKeysComeOneAFrameThenA) {
    struct {
        const char *keys;
        std::vector<int> read;  // the key codes read in the loop
        int final_key;          // the code of the key wait after closegraph
    } cases[] = {
        {"xyz", {'x', 'y', 'z', 'a'}, 0},  // used up: the run ends as a closed window would
        {"ka!", {'k', 'a'}, '!'},          // the final wait takes the next character
        {"A a", {'A', ' ', 'a'}, 0},       // upper case and spaces are keys like any other
        {"\xe9"
         "a",
         {0xE9, 'a'},
         0},  // codes above 127 come through unsigned
    };
    for (const auto &c : cases) {
        run_result run = run_probe(headless(c.keys));
        ASSERT_FALSE(run.timed_out) << c.keys;
        EXPECT_EQ(run.exit_status, 0) << c.keys << "\n" << run.err;
        EXPECT_EQ(without_rate(run.out),
                  key_lines(c.read) + "Average frames per second: ...\nfinal " + std::to_string(c.final_key) + "\n")
            << "TESK_KEYS=\"" << c.keys << "\"";
    }
}

TEST(ProbeHeadless, WithoutKeysOrTerminalTheRunEndsAtOnce) {
    run_result run = run_probe(headless(nullptr), 10);
    ASSERT_FALSE(run.timed_out) << "a run nobody can end must not wait";
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(without_rate(run.out), key_lines({'a'}) + "Average frames per second: ...\nfinal 0\n");
}

// Frame k of the probe, as its capture file should hold it, with palette 0 or 1.
void expect_capture(const std::string &path, int k, int palette) {
    indexed_image image;
    std::string why;
    ASSERT_TRUE(read_indexed_png(path, image, &why)) << why;
    ASSERT_EQ(image.width, probe_width) << path;
    ASSERT_EQ(image.height, probe_height) << path;
    for (int y = 0; y < probe_height; y++)
        for (int x = 0; x < probe_width; x++)
            ASSERT_EQ(image.pixels[y * probe_width + x], probe_index(x, y, k))
                << path << " pixel (" << x << ", " << y << ")";
    ASSERT_EQ(image.palette.size(), 768u) << path;
    for (int i = 0; i < 256; i++) {
        probe_colour c = probe_palette(palette, i);
        const unsigned char *got = &image.palette[3 * i];
        ASSERT_TRUE(got[0] == probe_eight_bits(c.r) && got[1] == probe_eight_bits(c.g) &&
                    got[2] == probe_eight_bits(c.b))
            << path << " palette entry " << i;
    }
}

TEST(ProbeHeadless, CaptureWritesEveryFrameShownWithThePaletteOfThatMoment) {
    temp_folder dir;
    std::string folder = dir.path() + "/not/yet/there";
    // Frame 2 reads "p", which sets palette 1 after frame 2 is in video memory; the DAC changes
    // what is on screen at once, so frame 2 is shown (and captured) in the new palette.
    run_result run = run_probe(headless("xpa", folder));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(without_rate(run.out), key_lines({'x', 'p', 'a'}) + "Average frames per second: ...\nfinal 0\n");

    expect_capture(folder + "/000001.png", 1, 0);
    expect_capture(folder + "/000002.png", 2, 1);
    expect_capture(folder + "/000003.png", 3, 1);
    EXPECT_FALSE(fs::exists(folder + "/000004.png")) << "three frames give three files";
}

TEST(ProbeHeadless, CaptureFailuresAreReportedOnStandardErrorOnly) {
    temp_folder dir;
    run_result reference = run_probe(headless("xya"));

    // A file that cannot be written: the first two frames' names are taken by folders.
    std::string folder = dir.path() + "/frames";
    fs::create_directories(folder + "/000002.png");
    run_result run = run_probe(headless("xya", folder));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, graphics_lost_status) << "the run must not say that all was captured";
    EXPECT_EQ(without_rate(run.out), without_rate(reference.out)) << "standard output is the program's own";
    EXPECT_NE(run.err.find(folder + "/000002.png"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("TESK_CAPTURE: 2 of the 3 frames shown were not captured, from " + folder +
                                  "/000002.png on\n"))
        << run.err;
    EXPECT_TRUE(fs::exists(folder + "/000001.png"));
    EXPECT_FALSE(fs::exists(folder + "/000003.png")) << "the capture stops at its first failure";

    // A folder that cannot be made, under a plain file.
    std::string file = dir.path() + "/plain";
    std::ofstream(file) << "x";
    std::string under_file = file + "/frames";
    run = run_probe(headless("xya", under_file));
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, graphics_lost_status);
    EXPECT_EQ(without_rate(run.out), without_rate(reference.out));
    EXPECT_NE(run.err.find(under_file), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("TESK_CAPTURE: 3 of the 3 frames shown were not captured, from " + under_file +
                                  "/000001.png on\n"))
        << run.err;
}

// The program's text for a failed start-up, as it prints it with grapherrormsg's text.
std::string graphics_error(int code) {
    return std::string("Graphics error: ") + grapherrormsg(code) + "\nPress any key to halt:";
}

TEST(ProbeStartup, NoDisplayIsAGraphicsErrorNotAnInvisibleWindow) {
    // Without a display SDL would fall back to its offscreen driver, which shows nothing.
    environment no_display = {
        {"TESK_VIDEO", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"TESK_KEYS", ""}};
    run_result run = run_probe(no_display);
    ASSERT_FALSE(run.timed_out) << "the key wait must not hang without a terminal";
    EXPECT_EQ(run.exit_status, 1);
    // Over SSH there is a terminal but no display: the message names both ways to go on.
    EXPECT_EQ(run.out,
              "Graphics error: no display to open (TESK_VIDEO=terminal draws in this terminal, TESK_VIDEO=headless "
              "runs without one)\nPress any key to halt:");
    EXPECT_NE(run.err.find("window: "), std::string::npos) << "standard error tells why: " << run.err;
}

TEST(ProbeStartup, UnknownBackendIsAnInvalidDriver) {
    run_result run = run_probe({{"TESK_VIDEO", "vga"}, {"TESK_KEYS", ""}});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, graphics_error(grInvalidDriver));
    EXPECT_EQ(run.err.rfind("TESK_VIDEO: no display backend \"vga\" (", 0), 0u) << run.err;
    for (const backend_choice &b : display_backends()) EXPECT_NE(run.err.find(b.name), std::string::npos) << run.err;
}

TEST(ProbeStartup, EveryBackendOfTheTableIsOpenedByItsName) {
    // Without a display a backend may fail to open, but none is unknown.
    for (const backend_choice &b : display_backends()) {
        SCOPED_TRACE(b.name);
        run_result run = run_probe({{"TESK_VIDEO", b.name},
                                    {"DISPLAY", ""},
                                    {"WAYLAND_DISPLAY", ""},
                                    {"SDL_VIDEODRIVER", ""},
                                    {"TESK_KEYS", "a"}});
        ASSERT_FALSE(run.timed_out);
        if (run.exit_status == 0) continue;
        EXPECT_EQ(run.out, graphics_error(grNotDetected));
        // Its own line saying why, among whatever the display library printed.
        EXPECT_NE(("\n" + run.err).find("\n" + std::string(b.name) + ": "), std::string::npos) << run.err;
    }
}

TEST(ProbeStartup, OffscreenWindowWhenAskedForGivesTheSameCapture) {
    temp_folder dir;
    std::string headless_folder = dir.path() + "/headless", window_folder = dir.path() + "/window";
    run_result a = run_probe(headless("fpa", headless_folder));
    run_result b = run_probe({{"TESK_VIDEO", "window"},
                              {"SDL_VIDEODRIVER", "offscreen"},
                              {"TESK_KEYS", "fpa"},
                              {"TESK_CAPTURE", window_folder}});
    ASSERT_FALSE(a.timed_out || b.timed_out);
    EXPECT_EQ(b.exit_status, 0) << b.err;
    EXPECT_EQ(without_rate(b.out), without_rate(a.out));
    for (const char *name : {"/000001.png", "/000002.png", "/000003.png"}) {
        std::string bytes_a = read_file_bytes(headless_folder + name), bytes_b = read_file_bytes(window_folder + name);
        EXPECT_FALSE(bytes_a.empty()) << name;
        EXPECT_EQ(bytes_a, bytes_b) << name << ": the window captured other bytes than headless";
    }
}

// --- The probe with a terminal on standard input ---

TEST(ProbeTerminal, KeysAreReadRawWithoutEchoAndTheModeComesBack) {
    pseudo_terminal tty;
    ASSERT_GE(tty.slave, 0);
    termios before = tty.mode();
    ASSERT_FALSE(tty.raw());

    child_process child = start_child({probe_path()}, headless(nullptr), tty.slave);
    ASSERT_TRUE(tty.wait_until_raw(10s)) << "the run never put the terminal in raw mode";
    tty.type("f\r");  // no line feed needed; Enter is 13 as on the old console
    EXPECT_TRUE(wait_for_output(child, "key 13\n", 10s)) << child.out;
    tty.type("a");
    EXPECT_TRUE(wait_for_output(child, "frames", 10s)) << child.out;
    // The report is written in the terminal's own mode; the final key wait takes raw mode again.
    EXPECT_TRUE(tty.wait_until_raw(10s)) << "the final key wait reads raw too";
    tty.type("z");
    ASSERT_TRUE(finish_child(child, 10s));
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(child.out.rfind("key 102\nkey 13\nkey 97\nframes ", 0), 0u) << child.out;
    EXPECT_TRUE(child.out.ends_with("\nfinal 122\n")) << child.out;
    EXPECT_EQ(tty.echoed(), "") << "typed keys were echoed";

    termios after = tty.mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(ProbeTerminal, HaltPromptWaitsForAKeyFromTheTerminal) {
    pseudo_terminal tty;
    ASSERT_GE(tty.slave, 0);
    child_process child = start_child({probe_path()}, {{"TESK_VIDEO", "vga"}, {"TESK_KEYS", ""}}, tty.slave);
    ASSERT_TRUE(wait_for_output(child, "Press any key to halt:", 10s)) << child.out;
    ASSERT_TRUE(tty.wait_until_raw(10s));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(child_running(child)) << "it ended without waiting for the key";
    tty.type("q");
    ASSERT_TRUE(finish_child(child, 10s));
    EXPECT_EQ(exit_code(child), 1);
    EXPECT_FALSE(tty.raw());
}

TEST(ProbeTerminal, ModeComesBackWhenASignalEndsTheWait) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        pseudo_terminal tty;
        ASSERT_GE(tty.slave, 0);
        child_process child = start_child({probe_path()}, {{"TESK_VIDEO", "vga"}, {"TESK_KEYS", ""}}, tty.slave);
        ASSERT_TRUE(tty.wait_until_raw(10s)) << strsignal(signal);
        kill(child.pid, signal);
        ASSERT_TRUE(finish_child(child, 10s));
        EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == signal)
            << strsignal(signal) << ": the signal's own effect was lost";
        EXPECT_FALSE(tty.raw()) << strsignal(signal) << " left the terminal raw";
    }
}

// The names in a folder, sorted.
std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The probe capturing into folder, its keys read from tty (TESK_KEYS unset), so that it runs until
// an "a" or a signal; once frame (a file name) is there, or 10 s have passed.
child_process capturing_probe(const std::string &folder, const pseudo_terminal &tty, const std::string &frame) {
    environment env = headless(nullptr, folder);
    env["TESK_KEYS"] = "";
    child_process child = start_child({probe_path()}, env, tty.slave);
    wait_until(
        10s, [&] { return fs::exists(folder + "/" + frame); }, 1ms);
    return child;
}

// A run capturing into a folder holds it: a second run into the same folder captures nothing,
// says so naming the first, and reports its frames lost; the first run's frames are its own,
// and its lock is gone when it ends.
TEST(ProbeTerminal, ASecondCaptureIntoTheSameFolderIsRefused) {
    temp_folder dir;
    const std::string folder = dir.path() + "/frames";
    pseudo_terminal tty;
    ASSERT_GE(tty.slave, 0);
    child_process first = capturing_probe(folder, tty, "000002.png");
    ASSERT_TRUE(fs::exists(folder + "/000002.png")) << first.err;
    EXPECT_TRUE(fs::exists(folder + "/.tesk-capture.lock"));

    run_result second = run_probe(headless("xya", folder));
    ASSERT_FALSE(second.timed_out);
    EXPECT_EQ(second.exit_status, graphics_lost_status);
    EXPECT_EQ(second.err.rfind("TESK_CAPTURE: another run (process " + std::to_string(first.pid) +
                                   ") is capturing into " + folder + "; no frames are captured\n",
                               0),
              0u)
        << second.err;
    EXPECT_TRUE(second.err.ends_with("TESK_CAPTURE: 3 of the 3 frames shown were not captured, from " + folder +
                                     "/000001.png on\n"))
        << second.err;

    ASSERT_TRUE(tty.wait_until_raw(10s));
    tty.type("a");
    ASSERT_TRUE(wait_for_output(first, "frames", 10s)) << first.out;
    tty.type("z");
    ASSERT_TRUE(finish_child(first, 10s));
    EXPECT_EQ(exit_code(first), 0) << first.err;
    // Only the first run's frames are left, and nothing else.
    std::set<std::string> left = names_in(folder);
    EXPECT_EQ(left.count(".tesk-capture.lock"), 0u) << "the lock stayed";
    for (const std::string &name : left)
        EXPECT_TRUE(name.size() == 10 && name.ends_with(".png") && name[0] != '.') << name << " is not a frame";
    expect_capture(folder + "/000003.png", 3, 0);
}

// The lock of a run that was killed outright stays behind; it holds the folder for nobody, so
// the next run captures there as if it were not.
TEST(ProbeTerminal, AKilledRunsLockDoesNotHoldTheFolder) {
    temp_folder dir;
    const std::string folder = dir.path() + "/frames";
    pseudo_terminal tty;
    ASSERT_GE(tty.slave, 0);
    child_process killed = capturing_probe(folder, tty, "000002.png");
    ASSERT_TRUE(fs::exists(folder + "/000002.png")) << killed.err;
    kill(killed.pid, SIGKILL);
    ASSERT_TRUE(finish_child(killed, 10s));
    ASSERT_TRUE(fs::exists(folder + "/.tesk-capture.lock")) << "no stale lock to take";

    run_result next = run_probe(headless("xya", folder));
    ASSERT_FALSE(next.timed_out);
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_EQ(next.err, "");
    expect_capture(folder + "/000003.png", 3, 0);
    EXPECT_FALSE(fs::exists(folder + "/.tesk-capture.lock")) << "the lock stayed";
}

// Something at the lock's name that no run made is never written, nor removed: a file of the
// user's linked there (hard or symbolic) or put there keeps its content, and the run captures
// nothing, saying why.
TEST(ProbeStartup, WhatIsAtTheLocksNameAndIsNoLockIsLeftAlone) {
    struct lock_case {
        const char *what;
        void (*make)(const std::string &lock, const std::string &mine);
        const char *said;
    };
    const lock_case cases[] = {
        {"a hard link", [](const std::string &lock, const std::string &mine) { fs::create_hard_link(mine, lock); },
         "a hard link: the file has 2 names"},
        {"a symbolic link", [](const std::string &lock, const std::string &mine) { fs::create_symlink(mine, lock); },
         "a symbolic link"},
        {"a file that is no lock",
         [](const std::string &lock, const std::string &) { std::ofstream(lock) << "notes\n"; },
         "it holds no process number"},
        {"a FIFO", [](const std::string &lock, const std::string &) { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
         "not a regular file"},
    };
    for (const lock_case &c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder dir;
        const std::string folder = dir.path() + "/frames", lock = folder + "/.tesk-capture.lock",
                          mine = dir.path() + "/mine.txt";
        fs::create_directory(folder);
        std::ofstream(mine) << "the user's own\n";
        c.make(lock, mine);
        const std::string lock_before = fs::is_regular_file(fs::symlink_status(lock)) ? read_file_bytes(lock) : "";

        run_result run = run_probe(headless("xya", folder));
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_status, graphics_lost_status);
        EXPECT_EQ(run.err.rfind("TESK_CAPTURE: cannot lock the folder " + folder + ": " + lock +
                                    " is there and is no lock of a run (" + c.said +
                                    "); it is left as it is; no frames are captured\n",
                                0),
                  0u)
            << run.err;
        EXPECT_EQ(read_file_bytes(mine), "the user's own\n");
        EXPECT_TRUE(fs::exists(fs::symlink_status(lock))) << "removed";
        if (!lock_before.empty()) {
            EXPECT_EQ(read_file_bytes(lock), lock_before);
        }
        EXPECT_FALSE(fs::exists(folder + "/000001.png"));
    }
}

// A signal that ends a capturing run leaves whole frames only: no hidden half-written file, no
// lock. The run is stopped at a moment nobody chose, a few times, to catch it inside a write.
TEST(ProbeTerminal, ASignalDuringACaptureLeavesNoPartialFile) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        temp_folder dir;
        const std::string folder = dir.path() + "/frames";
        pseudo_terminal tty;
        ASSERT_GE(tty.slave, 0);
        child_process child = capturing_probe(folder, tty, "000005.png");
        ASSERT_TRUE(fs::exists(folder + "/000005.png")) << child.err;
        kill(child.pid, signal);
        ASSERT_TRUE(finish_child(child, 10s));
        EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == signal);
        EXPECT_FALSE(tty.raw());
        for (const std::string &name : names_in(folder))
            EXPECT_TRUE(name.size() == 10 && name.ends_with(".png") && name[0] != '.') << name << " was left";
    }
}

// --- The probe as a job of a shell, on its controlling terminal ---

// How a job ended: by itself with a status, or stopped (and then killed), or not within the time.
struct job_end {
    bool stopped = false, timed_out = false;
    int exit_status = -1;
    std::string out;  // standard output and standard error
};

// Runs the probe headless as a shell runs a job: in a session whose controlling terminal is tty,
// in a process group of its own, in the foreground of the terminal or in its background (as
// "probe &" is). typed is typed once the job has the terminal raw (foreground only).
job_end run_as_job(const pseudo_terminal &tty, bool foreground, const std::string &typed) {
    int out[2], go[2];
    if (pipe(out) != 0 || pipe(go) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    constexpr int stopped_code = 100, timed_out_code = 101, signalled_code = 102;
    pid_t leader = fork();
    if (leader == 0) {
        // The session leader, as the shell: the terminal becomes its controlling terminal.
        setsid();
        if (ioctl(tty.slave, TIOCSCTTY, 0) != 0) _exit(103);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            char ready;
            if (read(go[0], &ready, 1) != 1) _exit(104);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGCONT, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
            dup2(tty.slave, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            setenv("TESK_VIDEO", "headless", 1);
            unsetenv("TESK_KEYS");
            unsetenv("TESK_CAPTURE");
            execl(PLATFORM_PROBE, PLATFORM_PROBE, static_cast<char *>(nullptr));
            _exit(127);
        }
        setpgid(job, job);
        if (foreground) tcsetpgrp(tty.slave, job);
        if (write(go[1], "g", 1) != 1) _exit(105);
        signal(SIGALRM, [](int) {});  // interrupts the wait below
        alarm(10);
        int status = 0;
        pid_t got = waitpid(job, &status, WUNTRACED);
        if (got != job) {
            kill(job, SIGKILL);
            _exit(timed_out_code);
        }
        if (WIFSTOPPED(status)) {
            kill(job, SIGKILL);
            _exit(stopped_code);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : signalled_code);
    }
    close(out[1]);
    close(go[0]);
    close(go[1]);
    job_end end;
    if (leader < 0) {
        ADD_FAILURE() << "cannot fork";
        close(out[0]);
        return end;
    }
    if (foreground && !typed.empty()) {
        EXPECT_TRUE(tty.wait_until_raw(10s)) << "the job in the foreground never took the terminal";
        tty.type(typed);
    }
    int status = 0;
    waitpid(leader, &status, 0);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) end.out.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.stopped = code == stopped_code;
    end.timed_out = code == timed_out_code;
    end.exit_status = code;
    return end;
}

// A job in the background has no terminal: it never stops for touching it (its key polls end the
// run as with no terminal, its final key wait returns at once), and the terminal keeps its mode.
// In the foreground the same job reads the keys typed there.
TEST(ProbeTerminal, ABackgroundJobLeavesTheTerminalAloneAndIsNeverStopped) {
    struct {
        bool foreground;
        const char *typed;
        std::vector<int> read;
        int final_key;
    } cases[] = {
        {false, "", {'a'}, 0},
        {true, "faz", {'f', 'a'}, 'z'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.foreground ? "in the foreground" : "in the background");
        pseudo_terminal tty;
        ASSERT_GE(tty.slave, 0);
        termios before = tty.mode();
        job_end end = run_as_job(tty, c.foreground, c.typed);
        EXPECT_FALSE(end.stopped) << "the job was stopped: " << end.out;
        EXPECT_FALSE(end.timed_out) << end.out;
        EXPECT_EQ(end.exit_status, 0) << end.out;
        std::string keys;
        for (int k : c.read) keys += "key " + std::to_string(k) + "\n";
        EXPECT_EQ(end.out.rfind(keys + "frames ", 0), 0u) << end.out;
        EXPECT_NE(end.out.find("\nAverage frames per second: "), std::string::npos) << end.out;
        EXPECT_TRUE(end.out.ends_with("\nfinal " + std::to_string(c.final_key) + "\n")) << end.out;
        EXPECT_EQ(tty.mode().c_lflag, before.c_lflag) << "the terminal's mode was not given back";
    }
}

}  // namespace
