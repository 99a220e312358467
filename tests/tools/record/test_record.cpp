// tesk-record and tesk-compare run as a user runs them, their output read back and compared
// with the frames the programs capture themselves; the GIF writer on frames no program makes.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "gif_reading.h"
#include "program_run.h"
#include "record_frames.h"
#include "record_gif.h"
#include "scene_files.h"
#include "wait.h"

namespace fs = std::filesystem;

namespace {

std::string tool_path(const std::string &name) { return std::string(TESK_BIN_DIR) + "/" + name; }

// Spins about two axes, then stops (f r, g t), so that the last frames are all the same.
const std::string spin_then_rest = "fg......rt" + std::string(20, '.') + "a";

frame as_frame(const indexed_image &image) {
    frame f;
    f.width = image.width;
    f.height = image.height;
    f.pixels = image.pixels;
    for (int k = 0; k < 768; k++) f.palette[k] = image.palette[k] >> 2;
    return f;
}

// The frames the program itself captures in the scene with these keys.
std::vector<frame> captured(const std::string &program, const temp_folder &scene, const std::string &keys) {
    temp_folder capture;
    run_result r = run_in(program_path(program), scene.path(),
                          {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys}, {"TESK_CAPTURE", capture.path()}});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    std::vector<frame> frames;
    for (const indexed_image &image : captured_frames(capture.path())) frames.push_back(as_frame(image));
    return frames;
}

// A tool run with its temporary folders in tmp, which must be empty again afterwards.
run_result run_tool(const std::string &tool, const temp_folder &tmp, const std::vector<std::string> &args) {
    run_result r = run_in(tool_path(tool), tmp.path(), {{"TMPDIR", tmp.path()}}, 120, args);
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(tmp.path()))
        if (entry.path().filename().string().rfind("tesk-", 0) == 0) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << tool << " left " << left.front();
    return r;
}

// The programs the tool started that still run: its children whose executable is one of the
// family's (found while the tool runs, so that they can be looked for after it ended).
std::vector<pid_t> programs_of(pid_t tool) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (name) state ppid ...": the fields after the name's closing parenthesis.
        const std::string stat = read_file_bytes(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2 || parent != tool) continue;
        std::error_code link_error;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", link_error);
        if (!link_error && exe.parent_path() == fs::path(TESK_BIN_DIR)) found.push_back(std::stoi(name));
    }
    return found;
}

// Whether each of pids has ended (or is a zombie, all but reaped).
bool all_ended(const std::vector<pid_t> &pids) {
    for (pid_t p : pids)
        if (char s = process_state(p); s != '?' && s != 'Z') return false;
    return true;
}

// Whether the program is blocked writing a frame to descriptor 3 (the call write is number 1,
// its first argument the descriptor), as it is once the pipe is full and nobody reads it.
bool writing_frames(pid_t program) {
    return read_file_bytes("/proc/" + std::to_string(program) + "/syscall").rfind("1 0x3 ", 0) == 0;
}

// The tool's programs, once there are `count` of them; empty when they did not all start within
// 20 s or the tool ended first.
std::vector<pid_t> started_programs(child_process &tool, size_t count) {
    std::vector<pid_t> programs;
    wait_until(std::chrono::seconds(20), [&] {
        programs = programs_of(tool.pid);
        return programs.size() == count || !child_running(tool);
    });
    if (programs.size() != count) programs.clear();
    return programs;
}

class RecordTool : public testing::Test {
protected:
    void SetUp() override { write_scene(scene); }
    temp_folder scene, tmp, out;
};

// Frames at `rate` a second from a 70 Hz run, as the GIF is to show them: output frame j is
// the source frame on screen at j / rate seconds.
std::vector<frame> at_rate(const std::vector<frame> &source, int rate) {
    std::vector<frame> out;
    for (long j = 0; j * 70 < static_cast<long>(source.size()) * rate; j++) out.push_back(source[j * 70 / rate]);
    return out;
}

TEST_F(RecordTool, TheGifDecodesToTheCapturedFramesAtTheirTimes) {
    const std::vector<frame> source = captured("teskfake", scene, spin_then_rest);
    ASSERT_EQ(source.size(), spin_then_rest.size());
    for (int rate : {70, 35, 10}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        const std::string gif = out.file("run-" + std::to_string(rate) + ".gif");
        run_result r = run_tool(
            "tesk-record", tmp,
            {"teskfake", scene.path(), gif, "--keys", spin_then_rest, "--rate", std::to_string(rate)});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(r.err.find("tesk-record: teskfake: frame 31 of 31"), std::string::npos) << r.err;
        decoded_gif decoded;
        std::string why;
        ASSERT_TRUE(decode_gif(gif, decoded, why)) << why;
        EXPECT_TRUE(decoded.loops);

        // Every output frame, and the images that are runs of equal ones, each starting at the
        // centisecond where its first frame starts. The first frame shown, the object over
        // black, is left out by default: the GIF starts over the picture.
        const std::vector<frame> wanted = at_rate({source.begin() + 1, source.end()}, rate);
        size_t image = 0;
        long start_cs = 0;
        for (size_t j = 0; j < wanted.size(); image++) {
            ASSERT_LT(image, decoded.images.size());
            EXPECT_TRUE(decoded.images[image].picture == wanted[j]) << "output frame " << j;
            EXPECT_EQ(start_cs, centiseconds_at(static_cast<long>(j), rate)) << "output frame " << j;
            size_t next = j + 1;
            while (next < wanted.size() && wanted[next] == wanted[j]) next++;
            EXPECT_EQ(decoded.images[image].delay, centiseconds_at(static_cast<long>(next), rate) - start_cs);
            start_cs += decoded.images[image].delay;
            j = next;
        }
        EXPECT_EQ(image, decoded.images.size());
        // The rest at the end is one image; the images after the first hold only what changed.
        EXPECT_LT(decoded.images.size(), wanted.size());
        ASSERT_GE(decoded.images.size(), 2u);
        EXPECT_LT(decoded.images[1].w * decoded.images[1].h, 320 * 200 / 2);
    }
}

TEST_F(RecordTool, APngSeriesGrownTo4By3AndTwice) {
    const std::vector<frame> source = captured("tesk_env", scene, "ffgg..a");
    const std::string series = out.file("series");
    run_result r = run_tool("tesk-record", tmp,
                            {"tesk_env", scene.path(), series, "--keys", "ffgg..a", "--rate", "70", "--aspect",
                             "--scale", "2", "--from", "3"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("frames 3 to 7 of the 7 shown"), std::string::npos) << r.out;
    std::vector<indexed_image> written = captured_frames(series);
    ASSERT_EQ(written.size() + 2, source.size());
    for (size_t k = 2; k < source.size(); k++) {
        frame f = as_frame(written[k - 2]);
        ASSERT_EQ(f.width, 640);
        ASSERT_EQ(f.height, 480);
        EXPECT_EQ(f.palette, source[k].palette);
        // Each source pixel a 2 x 2 block, and 200 rows shown as 240: output row y shows source
        // row y / 2.4.
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                ASSERT_EQ(f.pixels[y * 640 + x], source[k].pixels[(y * 5 / 12) * 320 + x / 2]) << x << ", " << y;
    }
}

TEST_F(RecordTool, EachQuarterOfTheGridIsThatProgramsFrameBesideItsLabel) {
    const std::string keys = "fgh....a";
    const std::string png = out.file("four.png");
    run_result r = run_tool("tesk-compare", tmp, {scene.path(), png, "--keys", keys});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    indexed_image grid;
    std::string why;
    ASSERT_TRUE(read_indexed_png(png, grid, &why)) << why;
    ASSERT_EQ(grid.width, 640);
    ASSERT_EQ(grid.height, 400);
    const frame shown = as_frame(grid);
    const unsigned char ink = static_cast<unsigned char>(brightest_entry(shown.palette));
    const unsigned char paper = static_cast<unsigned char>(darkest_entry(shown.palette));
    const std::vector<std::string> programs = family_names();
    ASSERT_EQ(programs.size(), 4u);  // a quarter of the grid each, in the table's order
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(programs[k]);
        const std::vector<frame> own = captured(programs[k], scene, keys);
        ASSERT_EQ(own.size(), keys.size());
        const frame &last = own.back();
        EXPECT_EQ(last.palette, shown.palette);
        const int left = k % 2 * 320, top = k / 2 * 200;
        const label_box label = label_area(programs[k], left + label_inset, top + label_inset);
        int outside_differs = 0, inside_differs = 0, ink_dots = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                unsigned char got = shown.pixels[(top + y) * 640 + left + x], want = last.pixels[y * 320 + x];
                bool in_label = left + x >= label.x && left + x < label.x + label.w && top + y >= label.y &&
                                top + y < label.y + label.h;
                if (!in_label) {
                    outside_differs += got != want;
                    continue;
                }
                inside_differs += got != want;
                EXPECT_TRUE(got == ink || got == paper) << x << ", " << y;
                ink_dots += got == ink;
            }
        EXPECT_EQ(outside_differs, 0);
        EXPECT_GT(inside_differs, 0);
        EXPECT_GT(ink_dots, 8 * 4 * 8);  // some eight dots of 2 x 2 pixels a letter at least
    }
}

TEST_F(RecordTool, AFailingProgramIsNamedWithItsMessageAndNothingIsWritten) {
    scene.write("object.3dg", "3DG1\n1\n0 0 0\n");  // no faces
    // tesk-compare runs the four at once; all four fail, and it names the first in the family's
    // order, every time.
    struct row {
        const char *tool;
        std::vector<std::string> args;
        std::string named;  // the program the message names
    } cases[] = {
        {"tesk-record", {"teskreal", scene.path(), out.file("x.gif")}, "teskreal"},
        {"tesk-compare", {scene.path(), out.file("x.png")}, family_names()[0]},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.tool);
        run_result r = run_tool(c.tool, tmp, c.args);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, std::string(c.tool) + ": " + c.named + " failed in " + scene.path() +
                             " (exit status 1):\n  Opening object...\n  plik uszkodzony\n");
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

// Nothing of a run goes through a disk but its output: with TMPDIR where nothing can be made (a
// file there, as a full disk is to the tool), a recording is the same, and a failing program
// is still named with its own message.
TEST_F(RecordTool, NeedsNoTemporaryFolder) {
    tmp.write("nowhere", "");
    const std::map<std::string, std::string> nowhere = {{"TMPDIR", tmp.file("nowhere")}};
    const std::vector<std::string> args = {"teskreal", scene.path(), out.file("a.gif"), "--keys", "fg..a"};
    ASSERT_EQ(run_tool("tesk-record", tmp, args).exit_status, 0);
    const std::string elsewhere = read_file_bytes(out.file("a.gif"));
    fs::remove(out.file("a.gif"));
    run_result r = run_in(tool_path("tesk-record"), out.path(), nowhere, 120, args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(read_file_bytes(out.file("a.gif")) == elsewhere);
    fs::remove(out.file("a.gif"));

    scene.write("object.3dg", "3DG1\n1\n0 0 0\n");  // no faces
    r = run_in(tool_path("tesk-compare"), out.path(), nowhere, 120, {scene.path(), out.file("x.png")});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tesk-compare: " + family_names()[0] + " failed in " + scene.path() +
                         " (exit status 1):\n  Opening object...\n  plik uszkodzony\n");
    EXPECT_TRUE(fs::is_empty(out.path()));
}

// A scene given by its bare name, where no folder of that name is, is the bundled scene; a name
// that is neither says which scenes are bundled.
TEST_F(RecordTool, TakesABundledSceneByName) {
    run_result r = run_tool("tesk-record", tmp, {"tesk_env", "torus", out.file("torus.gif"), "--keys", "fg..a"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out.file("torus.gif")));
    run_result wrong = run_tool("tesk-compare", tmp, {"toruss", out.file("x.png")});
    EXPECT_EQ(wrong.exit_status, 1);
    std::vector<std::string> bundled;
    for (const auto &e : fs::directory_iterator(std::string(TESK_SOURCE_DIR) + "/scenes"))
        if (fs::exists(e.path() / "phong.cfg")) bundled.push_back(e.path().filename().string());
    std::sort(bundled.begin(), bundled.end());
    std::string list;
    for (const auto &name : bundled) list += (list.empty() ? "" : ", ") + name;
    EXPECT_EQ(wrong.err, "tesk-compare: toruss: no such folder, nor a bundled scene (" + list + ")\n");
}

TEST_F(RecordTool, BadInputsAndUsage) {
    out.write("taken.gif", "mine");
    struct row {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"an output that is there",
         {"tesk_env", scene.path(), out.file("taken.gif")},
         1,
         out.file("taken.gif") + ": exists already (use --force to replace it)"},
        {"no scene", {"tesk_env", out.file("none"), out.file("a.gif")}, 1, out.file("none") + ": no such folder"},
        {"no phong.cfg", {"tesk_env", out.path(), out.file("a.gif")}, 1, "no phong.cfg"},
        {"no such program", {"teskpong", scene.path(), out.file("a.gif")}, 2, "no program teskpong"},
        {"a rate too high", {"tesk_env", scene.path(), out.file("a.gif"), "--rate", "71"}, 2, "--rate"},
        {"a rate too high, after =", {"tesk_env", scene.path(), out.file("a.gif"), "--rate=71"}, 2, "--rate"},
        {"a value to a switch",
         {"tesk_env", scene.path(), out.file("a.gif"), "--force=yes"},
         2,
         "--force takes no value"},
        {"a scale of 0", {"tesk_env", scene.path(), out.file("a.gif"), "--scale", "0"}, 2, "--scale"},
        {"no programs there",
         {"tesk_env", scene.path(), out.file("a.gif"), "--bin", out.path()},
         1,
         "no such program here"},
        {"an unknown option", {"tesk_env", scene.path(), out.file("a.gif"), "--fast"}, 2, "unknown option --fast"},
        {"an output of a format not written",
         {"tesk_env", scene.path(), out.file("knot.avi")},
         1,
         out.file("knot.avi") + ": the output is a .gif, .mp4, .webm or .mkv file, - for a video stream, or a folder "
                                "for a PNG series (a name without an extension), not a .avi file"},
        {"both --keys and --keys-file",
         {"tesk_env", scene.path(), out.file("a.gif"), "--keys", "fg", "--keys-file", out.file("taken.gif")},
         2,
         "the keys are given twice"},
        {"a keys file that is not there",
         {"tesk_env", scene.path(), out.file("a.gif"), "--keys-file", out.file("none.keys")},
         1,
         out.file("none.keys") + ": No such file or directory"},
        {"a keys file that is a folder",
         {"tesk_env", scene.path(), out.file("a.gif"), "--keys-file", out.path()},
         1,
         out.path() + ": not a regular file"},
        {"a keys file that is a device",
         {"tesk_env", scene.path(), out.file("a.gif"), "--keys-file", "/dev/zero"},
         1,
         "/dev/zero: not a regular file"},
        {"--from past the keys' frames",
         {"tesk_env", scene.path(), out.file("a.gif"), "--keys", "fg..a", "--from", "6"},
         2,
         "--from 6: the keys show 5 frames"},
        {"--from 0", {"tesk_env", scene.path(), out.file("a.gif"), "--from", "0"}, 2, "--from: a frame's number"},
        {"--turn with --from",
         {"tesk_env", scene.path(), out.file("a.gif"), "--turn", "--from", "2"},
         2,
         "--turn chooses the first frame itself"},
        {"--turn with keys that leave the object still",
         {"tesk_env", scene.path(), out.file("a.gif"), "--turn", "--keys", "fr..k.a"},
         2,
         "--turn: the keys leave the object still"},
        {"a single PNG, which tesk-record does not write",
         {"tesk_env", scene.path(), out.file("knot.png")},
         1,
         "not a .png file"},
        {"an empty OUT", {"tesk_env", scene.path(), ""}, 2, "tesk-record: OUT is empty\nTry 'tesk-record --help'.\n"},
        {"an empty SCENE", {"tesk_env", "", out.file("a.gif")}, 2, "tesk-record: SCENE is empty\n"},
        {"an output in a folder that is not there",
         {"tesk_env", scene.path(), out.file("new/a.gif")},
         1,
         out.file("new/a.gif") + ": cannot be written: there is no folder " + out.file("new") + "\n"},
        {"a series in a folder that is not there",
         {"tesk_env", scene.path(), out.file("new/frames/")},
         1,
         out.file("new/frames") + ": cannot be written: there is no folder " + out.file("new") + "\n"},
        {"an output in a file", {"tesk_env", scene.path(), out.file("taken.gif/a.gif")}, 1, "is not a folder"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.what);
        run_result r = run_tool("tesk-record", tmp, c.args);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(": frame "), std::string::npos) << "refused only after rendering:\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(out.file("knot.avi"))) << "a refused output was made";
    EXPECT_EQ(read_file_bytes(out.file("taken.gif")), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);

    run_result forced = run_tool("tesk-record", tmp,
                                 {"tesk_env", scene.path(), out.file("taken.gif"), "--keys", "a", "--force"});
    EXPECT_EQ(forced.exit_status, 0) << forced.err;
    decoded_gif decoded;
    std::string why;
    EXPECT_TRUE(decode_gif(out.file("taken.gif"), decoded, why)) << why;
    EXPECT_EQ(decoded.images.size(), 1u);
}

// --force replaces an output, never one of the files the run reads: the scene's own (named by
// its path, through a link, or through a hard link elsewhere), its folder, or the program.
TEST_F(RecordTool, AnOutputThatIsOneOfTheInputsIsRefusedWithForceToo) {
    // An object named without an extension, as a PNG series would be.
    scene.write("phong.cfg", "3DG1\nsquare\nbackgr.pic\ncolors.pal\n");
    scene.write("square", read_file_bytes(scene.file("object.3dg")));
    fs::create_directory(out.file("bin"));
    fs::create_symlink(program_path("tesk_env"), out.file("bin/tesk_env"));
    fs::create_hard_link(scene.file("square"), out.file("hard"));
    fs::create_symlink(scene.file("square"), out.file("soft"));
    struct row {
        std::string output, what, input;
    } cases[] = {
        {scene.file("square"), "the scene's object", scene.file("square")},
        {scene.path() + "/./square", "the scene's object", scene.file("square")},
        {out.file("hard"), "the scene's object", scene.file("square")},
        {out.file("soft"), "the scene's object", scene.file("square")},
        {scene.path(), "the scene folder", scene.path()},
        {out.file("bin/tesk_env"), "the program tesk_env", out.file("bin/tesk_env")},
    };
    const std::string object = read_file_bytes(scene.file("square"));
    for (const row &c : cases) {
        SCOPED_TRACE(c.output);
        run_result r = run_tool(
            "tesk-record", tmp,
            {"tesk_env", scene.path(), c.output, "--force", "--bin", out.file("bin"), "--keys", "a"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "tesk-record: " + c.output + ": is " + c.what + " (" + c.input +
                             "), which the run reads; it is not replaced\n");
    }
    EXPECT_EQ(read_file_bytes(scene.file("square")), object);
    EXPECT_TRUE(fs::is_symlink(out.file("bin/tesk_env")));
    // The same scene records, so it was the output alone that was refused.
    run_result r = run_tool("tesk-record", tmp, {"tesk_env", scene.path(), out.file("ok.gif"), "--keys", "fg.a"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

// Two runs writing the same OUT: the one that finds the other's there when its own is whole
// leaves it, and says no success. The program waits at its start for the test (a stand-in
// that reads a FIFO first), so that the other output appears after the run's first look.
TEST_F(RecordTool, AnOutputThatAppearsMeanwhileIsLeftAndNoSuccessIsSaid) {
    temp_folder gate;
    ASSERT_EQ(mkfifo(gate.file("go").c_str(), 0600), 0);
    gate.write("tesk_env",
               "#!/bin/sh\nread go < '" + gate.file("go") + "'\nexec '" + program_path("tesk_env") + "' \"$@\"\n");
    fs::permissions(gate.file("tesk_env"), fs::perms::owner_all);
    child_process tool = start_child({tool_path("tesk-record"), "tesk_env", scene.path(), out.file("same.gif"),
                                      "--keys", "fg..a", "--bin", gate.path()},
                                     {{"TMPDIR", tmp.path()}});
    // Open for writing once the program has it open for reading: the run is under way.
    int go = -1;
    ASSERT_TRUE(wait_until(std::chrono::seconds(20), [&] {
        go = open(gate.file("go").c_str(), O_WRONLY | O_NONBLOCK);
        return go >= 0 || !child_running(tool);
    }));
    ASSERT_GE(go, 0) << tool.err;
    out.write("same.gif", "the other run's");
    EXPECT_EQ(write(go, "\n", 1), 1);
    close(go);
    ASSERT_TRUE(finish_child(tool, std::chrono::seconds(60)));
    EXPECT_EQ(exit_code(tool), 1);
    EXPECT_NE(tool.err.find(out.file("same.gif") + ": exists already"), std::string::npos) << tool.err;
    EXPECT_EQ(tool.out, "");
    EXPECT_EQ(read_file_bytes(out.file("same.gif")), "the other run's");
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1) << "a temporary stays";
}

// A relative --bin and a relative TMPDIR are taken from the folder the tool was started in, not
// from the scene folder the programs run in: a program of the same name there is not run, and
// no frame is written into the scene.
TEST_F(RecordTool, RelativeBinAndTmpdirAreTakenFromWhereTheToolRuns) {
    fs::create_directory(out.file("work"));
    fs::create_directory_symlink(TESK_BIN_DIR, out.file("progs"));
    fs::create_directory(scene.file("progs"));
    scene.write("progs/tesk_env", "#!/bin/sh\\necho the scene's own program\\nexit 3\\n");
    fs::permissions(scene.file("progs/tesk_env"), fs::perms::owner_all);
    std::vector<std::string> before;
    for (const auto &entry : fs::recursive_directory_iterator(scene.path())) before.push_back(entry.path());
    run_result r = run_in(tool_path("tesk-record"), out.path(), {{"TMPDIR", "work"}}, 60,
                          {"tesk_env", scene.path(), "x.gif", "--bin", "progs", "--keys", "fg..a"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out.file("x.gif")));
    EXPECT_TRUE(fs::is_empty(out.file("work")));
    std::vector<std::string> after;
    for (const auto &entry : fs::recursive_directory_iterator(scene.path())) after.push_back(entry.path());
    EXPECT_EQ(after, before);
}

// Stopped half-way by any of the stop signals, the tool ends the programs and leaves neither the
// output nor anything else; killed outright, it cannot clean up, but its pipes close and no
// program runs on.
TEST_F(RecordTool, AnInterruptedRecordingLeavesNothing) {
    const std::string long_keys = std::string(99999, '.');
    struct row {
        const char *tool;
        std::vector<std::string> args;
        size_t programs;
    } tools[] = {
        {"tesk-record", {"tesk_env", scene.path(), out.file("long.gif"), "--keys", long_keys}, 1},
        {"tesk-compare", {scene.path(), out.file("long.gif"), "--keys", long_keys}, 4},
    };
    for (const row &t : tools)
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL}) {
            SCOPED_TRACE(std::string(t.tool) + " " + strsignal(signal));
            std::vector<std::string> argv = {tool_path(t.tool)};
            argv.insert(argv.end(), t.args.begin(), t.args.end());
            child_process tool = start_child(argv, {{"TMPDIR", tmp.path()}});
            const std::vector<pid_t> programs = started_programs(tool, t.programs);
            ASSERT_FALSE(programs.empty()) << "the programs did not start within 20 s: " << tool.err;
            kill(tool.pid, signal);
            ASSERT_TRUE(finish_child(tool, std::chrono::seconds(20)));
            EXPECT_TRUE(wait_until(std::chrono::seconds(20), [&] { return all_ended(programs); }))
                << "a program runs on after the tool ended";
            EXPECT_TRUE(fs::is_empty(tmp.path()));
            if (signal == SIGKILL) {
                // What it had begun (the output's hidden temporary) stays.
                for (const auto &entry : fs::directory_iterator(out.path())) fs::remove_all(entry.path());
                continue;
            }
            EXPECT_EQ(exit_code(tool), 128 + signal) << tool.err;
            EXPECT_TRUE(fs::is_empty(out.path()));
        }
}

// Ctrl+Z stops the job, the tool and its programs together, and fg or bg continue them all.
// The tool stopped alone (SIGSTOP, or a SIGTSTP of its own) leaves its programs waiting on their
// full pipes, not running on.
TEST_F(RecordTool, StoppedAsAJobOrAloneTheProgramsWaitForTheTool) {
    for (const char *t : {"tesk-record", "tesk-compare"}) {
        SCOPED_TRACE(t);
        std::vector<std::string> argv = {tool_path(t)};
        if (std::string(t) == "tesk-record") argv.push_back("tesk_env");
        for (const std::string &a : {scene.path(), out.file("stopped.gif"), std::string("--keys")}) argv.push_back(a);
        argv.push_back(std::string(99999, '.'));
        child_process tool = start_child(argv, {{"TMPDIR", tmp.path()}}, -1, "", true);
        const std::vector<pid_t> programs = started_programs(tool, argv.size() == 6 ? 1 : 4);
        ASSERT_FALSE(programs.empty()) << "the programs did not start within 20 s: " << tool.err;
        auto all_in = [&](char state) {
            for (pid_t p : programs)
                if (process_state(p) != state) return false;
            return process_state(tool.pid) == state;
        };
        kill(-tool.pid, SIGTSTP);  // what the terminal sends the job on Ctrl+Z
        EXPECT_TRUE(wait_until(std::chrono::seconds(10), [&] { return all_in('T'); })) << "not all stopped";
        kill(-tool.pid, SIGCONT);  // fg
        EXPECT_TRUE(wait_until(std::chrono::seconds(10), [&] {
            for (pid_t p : programs)
                if (process_state(p) == 'T') return false;
            return process_state(tool.pid) != 'T';
        })) << "not all went on";

        kill(tool.pid, SIGSTOP);
        EXPECT_TRUE(wait_until(std::chrono::seconds(20), [&] {
            for (pid_t p : programs)
                if (!writing_frames(p)) return false;
            return true;
        })) << "a program runs on while the tool is stopped";
        kill(tool.pid, SIGCONT);
        kill(-tool.pid, SIGINT);  // Ctrl+C
        ASSERT_TRUE(finish_child(tool, std::chrono::seconds(20)));
        EXPECT_EQ(exit_code(tool), 128 + SIGINT) << tool.err;
        EXPECT_TRUE(wait_until(std::chrono::seconds(20), [&] { return all_ended(programs); }));
        EXPECT_TRUE(fs::is_empty(tmp.path()));
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

// The signals a tool is started with ignored: nohup's SIGHUP stays ignored, for the tool and its
// programs, so that the recording goes on; an ignored SIGCHLD does not lose the programs' exit
// statuses, so that a recording ends, and a failing program is still said to have failed.
TEST_F(RecordTool, SignalsInheritedAsIgnored) {
    child_process tool = start_child(
        {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", tool_path("tesk-record"), "tesk_env", scene.path(),
         out.file("nohup.gif"), "--keys", std::string(99999, '.')},
        {{"TMPDIR", tmp.path()}});
    const std::vector<pid_t> programs = started_programs(tool, 1);
    ASSERT_FALSE(programs.empty()) << tool.err;
    // SigIgn, in hexadecimal: bit N - 1 for signal N.
    const std::string status = read_file_bytes("/proc/" + std::to_string(programs[0]) + "/status");
    const size_t at = status.find("SigIgn:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(std::stoull(status.substr(at + 7), nullptr, 16) & (1ull << (SIGHUP - 1))) << "the program's SIGHUP";
    kill(tool.pid, SIGHUP);
    kill(tool.pid, SIGTERM);  // the one that ends it, said by its status: SIGHUP, sent first, did nothing
    ASSERT_TRUE(finish_child(tool, std::chrono::seconds(20)));
    EXPECT_EQ(exit_code(tool), 128 + SIGTERM) << tool.err;

    struct row {
        std::string keys, scene_object;
        int status;
        std::string said;
    } cases[] = {
        {"fg..a", "", 0, "5 frames at 70 a second"},
        {"fg..a", "3DG1\n1\n0 0 0\n", 1, "tesk_env failed in"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.said);
        if (!c.scene_object.empty()) scene.write("object.3dg", c.scene_object);
        // bash: dash's trap does not ignore SIGCHLD.
        run_result r = run_in(
            "/bin/bash", out.path(), {{"TMPDIR", tmp.path()}}, 60,
            {"-c", "trap '' CHLD; exec \"$0\" \"$@\"", tool_path("tesk-record"), "tesk_env", scene.path(),
             out.file("chld.gif"), "--keys", c.keys, "--force", "--from", "1", "--rate", "70"});
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
}

// The outputs are those the tools wrote when they read the programs' frames from PNG files,
// byte for byte (fixtures/README.md says how they were made).
TEST_F(RecordTool, TheOutputsAreByteForByteThoseOfBefore) {
    struct row {
        std::string tool, out;
        std::vector<std::string> args;
    } cases[] = {
        {"tesk-record", "rec.gif", {"teskreal", "knot", "--keys", "fgk.h....y...lo...a"}},
        {"tesk-record", "rec50.gif", {"tesk_env", "torus", "--keys", "ghk.......a", "--rate", "50", "--aspect"}},
        {"tesk-record", "series", {"teskenv2", "vase", "--keys", "fg...a"}},
        {"tesk-compare", "grid.gif", {"cube", "--keys", "gh......a"}},
        {"tesk-compare", "grid.png", {"sphere", "--keys", "fgh..a", "--aspect"}},
    };
    const std::string fixtures = std::string(TESK_SOURCE_DIR) + "/tests/tools/record/fixtures/";
    for (const row &c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = c.args;
        // The scene, then OUT; and the first frame, over black, kept as it then was.
        args.insert(args.begin() + (c.tool == "tesk-record" ? 2 : 1), out.file(c.out));
        args.insert(args.end(), {"--from", "1"});
        run_result r = run_tool(c.tool, tmp, args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        std::vector<std::string> files = {""};
        if (c.out == "series") files = {"/000001.png", "/000002.png", "/000003.png"};
        for (const std::string &f : files)
            EXPECT_TRUE(read_file_bytes(out.file(c.out + f)) == read_file_bytes(fixtures + c.out + f)) << f;
    }
}

// A reader that goes away (a pipe to head that has its line) ends the tool as SIGPIPE would:
// exit status 128 + 13, the programs ended, nothing written, no temporary folder. A full
// or closed standard output is an error too: the summary is not lost silently and the output not kept.
TEST_F(RecordTool, AClosedOrFullStandardOutputOrErrorEndsTheRunLeavingNothing) {
    struct row {
        const char *tool;
        std::vector<std::string> args;
    } tools[] = {
        {"tesk-record", {"teskfake", scene.path(), out.file("x.gif"), "--keys", spin_then_rest}},
        {"tesk-compare", {scene.path(), out.file("x.png"), "--keys", spin_then_rest}},
    };
    for (const row &t : tools) {
        std::vector<std::string> argv = {tool_path(t.tool)};
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        for (bool close_err : {false, true}) {
            SCOPED_TRACE(std::string(t.tool) + (close_err ? ", standard error closed" : ", standard output closed"));
            child_process tool = start_child(argv, {{"TMPDIR", tmp.path()}});
            int &end = close_err ? tool.err_fd : tool.out_fd;
            close(end);
            end = -1;
            ASSERT_TRUE(finish_child(tool, std::chrono::seconds(60)));
            EXPECT_EQ(exit_code(tool), 128 + SIGPIPE) << tool.err;
            EXPECT_TRUE(fs::is_empty(tmp.path()));
            EXPECT_TRUE(fs::is_empty(out.path()));
        }
        for (const auto &[redirection, cause] :
             {std::pair{"> /dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}}) {
            SCOPED_TRACE(std::string(t.tool) + " " + redirection);
            std::vector<std::string> shell = {"-c", std::string("exec \"$0\" \"$@\" ") + redirection};
            shell.insert(shell.end(), argv.begin(), argv.end());
            run_result r = run_in("/bin/sh", out.path(), {{"TMPDIR", tmp.path()}}, 60, shell);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_TRUE(r.err.ends_with(std::string(t.tool) + ": standard output: cannot be written (" + cause + ")\n"))
                << r.err;
            EXPECT_TRUE(fs::is_empty(tmp.path()));
            EXPECT_TRUE(fs::is_empty(out.path()));
        }
    }
}

// What ffmpeg decodes of a video: its frames as 8-bit RGB, one after the other.
std::string decoded_rgb(const std::string &video_or_pipe, const temp_folder &where, const std::string &input = "") {
    run_result r = run_in("/bin/bash", where.path(), {}, 120,
                          {"-c",
                           input.empty() ? "exec ffmpeg -v error -i \"$0\" -f rawvideo -pix_fmt rgb24 -"
                                         : input + " | ffmpeg -v error -i - -f rawvideo -pix_fmt rgb24 -",
                           video_or_pipe});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
}

// The largest difference of a component between the decoded frames and the source frames grown
// 2 x 2 and shown through their palettes; -1 when the sizes do not match.
int largest_difference(const std::string &rgb, const std::vector<frame> &source) {
    const size_t frame_size = 640 * 400 * 3;
    if (rgb.size() != frame_size * source.size()) return -1;
    int most = 0;
    for (size_t k = 0; k < source.size(); k++)
        for (int y = 0; y < 400; y++)
            for (int x = 0; x < 640; x++) {
                const int index = source[k].pixels[(y / 2) * 320 + x / 2];
                for (int c = 0; c < 3; c++) {
                    const int six = source[k].palette[index * 3 + c];
                    const int want = (six << 2) | (six >> 4);
                    const int got = static_cast<unsigned char>(rgb[k * frame_size + (y * 640 + x) * 3 + c]);
                    most = std::max(most, std::abs(got - want));
                }
            }
    return most;
}

// The timestamps ffprobe reads of each frame, in seconds as it prints them.
std::vector<std::string> frame_times(const std::string &video, const temp_folder &where) {
    run_result r = run_in(
        "ffprobe", where.path(), {}, 60,
        {"-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0", video});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> times;
    // A line a frame, "0.014000"; a frame with side data gets a comma after it and an empty line.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = r.out.substr(at, end - at);
        if (!line.empty()) times.push_back(line.substr(0, line.find(',')));
    }
    return times;
}

// Videos as ffmpeg plays them: every frame from the second on, at 70 a second, each pixel 2 x 2;
// the lossless one exactly the frames' colours, the others within a few levels of them; and the
// YUV4MPEG2 stream of "-" played from a pipe with no flags.
TEST_F(RecordTool, AVideoHoldsEveryFrameAtItsTime) {
    const std::vector<frame> shown = captured("teskfake", scene, spin_then_rest);
    const std::vector<frame> source(shown.begin() + 1, shown.end());
    struct row {
        std::string out;
        int tolerance;     // the largest difference of a component allowed
        int milliseconds;  // the resolution of the container's timestamps; 0 when exact
    } cases[] = {
        // As docs/video.md states them: every pixel.
        {"v.mkv", 0, 1},
        {"v.mp4", 24, 0},
        {"v.webm", 72, 1},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.out);
        run_result r = run_tool("tesk-record", tmp,
                                {"teskfake", scene.path(), out.file(c.out), "--keys", spin_then_rest});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(r.out.find(": 640 x 400, 30 frames at 70 a second"), std::string::npos) << r.out;
        const int difference = largest_difference(decoded_rgb(out.file(c.out), out), source);
        EXPECT_GE(difference, 0) << "not the frames' size or count";
        EXPECT_LE(difference, c.tolerance);
        const std::vector<std::string> times = frame_times(out.file(c.out), out);
        ASSERT_EQ(times.size(), source.size());
        for (size_t j = 0; j < times.size(); j++) {
            // Frame j begins j / 70 s in: exactly, or in whole milliseconds, rounded.
            const double want = c.milliseconds ? std::floor(j * 1000.0 / 70 + 0.5) / 1000 : j / 70.0;
            EXPECT_NEAR(std::stod(times[j]), want, 1e-6) << "frame " << j;
        }
    }
    const std::string tool = tool_path("tesk-record") + " teskfake " + scene.path() + " - --keys " + spin_then_rest;
    const int streamed = largest_difference(decoded_rgb("", out, tool + " 2>/dev/null"), source);
    EXPECT_GE(streamed, 0) << "not the frames' size or count";
    EXPECT_LE(streamed, 4);
    run_result played = run_in("/bin/bash", out.path(), {}, 120,
                               {"-c", tool + " 2>/dev/null | ffmpeg -v error -i - played.mkv"});
    EXPECT_EQ(played.exit_status, 0) << played.err;
    EXPECT_EQ(frame_times(out.file("played.mkv"), out).size(), source.size());
    // A terminal is no place for a stream.
    run_result to_terminal = run_in("/usr/bin/script", out.path(), {}, 60, {"-qec", tool, "/dev/null"});
    EXPECT_NE(to_terminal.out.find("-: standard output is a terminal"), std::string::npos) << to_terminal.out;
}

// Started with standard error (or output) closed, the tools write their output whole: the file
// they open does not take descriptor 2, where the progress would go into it.
TEST_F(RecordTool, StartedWithStandardDescriptorsClosed) {
    struct row {
        std::string closing, tool;
        std::vector<std::string> args;
    } cases[] = {
        {"2>&-", "tesk-record", {"teskreal", scene.path(), out.file("r.gif"), "--keys", "gh...a"}},
        {"0<&- 2>&-", "tesk-compare", {scene.path(), out.file("c.gif"), "--keys", "gh...a"}},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.tool + " " + c.closing);
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" " + c.closing, tool_path(c.tool)};
        shell.insert(shell.end(), c.args.begin(), c.args.end());
        run_result r = run_in("/bin/sh", out.path(), {{"TMPDIR", tmp.path()}}, 60, shell);
        EXPECT_EQ(r.exit_status, 0);
        decoded_gif decoded;
        std::string why;
        EXPECT_TRUE(decode_gif(c.args[c.tool == "tesk-record" ? 2 : 1], decoded, why)) << why;
        EXPECT_EQ(decoded.images.size(), 3u);
    }
}

// A keys file, as TESK_KEYS_OUT saves one (with or without the line break an editor adds), plays
// the same frames as the same keys given with --keys.
TEST_F(RecordTool, AKeysFilePlaysAsTheSameKeysGiven) {
    const std::string keys = "fgk.h....y..lo.a";
    run_result given = run_tool("tesk-record", tmp, {"teskreal", scene.path(), out.file("given.gif"), "--keys", keys});
    ASSERT_EQ(given.exit_status, 0) << given.err;
    for (const std::string ending : {"", "\n"}) {
        SCOPED_TRACE(ending.empty() ? "no line break" : "a line break at the end");
        out.write("played.keys", keys + ending);
        run_result r = run_tool(
            "tesk-record", tmp,
            {"teskreal", scene.path(), out.file("file.gif"), "--keys-file", out.file("played.keys"), "--force"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(read_file_bytes(out.file("file.gif")) == read_file_bytes(out.file("given.gif")));
    }
    out.write("two.keys", "fg\n..a\n");
    run_result r = run_tool("tesk-record", tmp,
                            {"teskreal", scene.path(), out.file("two.gif"), "--keys-file", out.file("two.keys")});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err,
              "tesk-record: " + out.file("two.keys") + ": not a file of keys (it holds a line break before its end)\n");
}

// --turn records one period of the spin the keys leave: from the frame after the last key that
// changes anything, for as many frames as bring every angle round, so that the frame after the
// last is the first one again. On the knot, which no half turn maps onto itself.
TEST_F(RecordTool, ATurnLoopsBackToItsFirstFrame) {
    temp_folder knot;
    for (const auto &entry : fs::directory_iterator(std::string(TESK_SOURCE_DIR) + "/scenes/knot"))
        fs::copy_file(entry.path(), knot.file(entry.path().filename().string()));
    struct row {
        std::string keys;
        long from, period;
    } cases[] = {
        {"gh", 3, 200},            // a step about two axes: 200 frames a turn
        {"ff.g.k", 7, 200},        // the lamp's key last; two steps and one: still 200
        {"ffff", 5, 50},           // four steps: a quarter of 200
        {"ffffff.gggg", 12, 100},  // 6 and 4 steps: lcm(100, 50)
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.keys);
        const std::string series = out.file("turn");
        run_result r = run_tool(
            "tesk-record", tmp,
            {"tesk_env", knot.path(), series, "--keys", c.keys, "--turn", "--rate", "70", "--force"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const long last = c.from + c.period - 1;
        EXPECT_NE(r.out.find("frames " + std::to_string(c.from) + " to " + std::to_string(last) + " of the " +
                             std::to_string(last) + " shown"),
                  std::string::npos)
            << r.out;
        const std::vector<indexed_image> turn = captured_frames(series);
        ASSERT_EQ(static_cast<long>(turn.size()), c.period);
        // The frame after the turn, from the program itself: the first frame of the turn again,
        // but for the rounding of the angles' sums.
        const std::vector<frame> after = captured("tesk_env", knot, c.keys + std::string(c.period + 10, '.') + "a");
        const frame &next = after[static_cast<size_t>(last)];
        const frame first = as_frame(turn.front());
        ASSERT_TRUE(first == after[static_cast<size_t>(c.from - 1)]);
        long differ = 0;
        for (size_t k = 0; k < first.pixels.size(); k++) differ += first.pixels[k] != next.pixels[k];
        EXPECT_LE(differ, 64) << "pixels of the first frame unlike the one after the turn";
        // Half a turn on, the object is elsewhere: the period is not shorter than it.
        long half = 0;
        const frame &middle = as_frame(turn[static_cast<size_t>(c.period / 2)]);
        for (size_t k = 0; k < first.pixels.size(); k++) half += first.pixels[k] != middle.pixels[k];
        EXPECT_GT(half, 64);
    }
}

// A palette that changes between frames goes in as the frame's own colour map; the images
// after it over the same palette hold only what changed.
TEST(GifAnimation, FramesWithOtherPalettesCarryTheirOwn) {
    temp_folder folder;
    frame a;
    a.width = 7;
    a.height = 5;
    a.pixels.assign(35, 3);
    for (int k = 0; k < 768; k++) a.palette[k] = static_cast<unsigned char>(k % 64);
    frame b = a;
    b.pixels[2 * 7 + 4] = 9;
    frame c = b;
    c.palette[3 * 9] = 0;
    frame d = c;
    d.pixels[0] = 1;
    const std::vector<frame> frames = {a, a, b, c, c, c, d, a};

    const std::string path = folder.file("p.gif");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    gif_animation gif;
    gif.start(fd, path, 10);
    std::string why;
    for (const frame &f : frames) ASSERT_TRUE(gif.add(f, why)) << why;
    ASSERT_TRUE(gif.finish(why)) << why;

    decoded_gif decoded;
    ASSERT_TRUE(decode_gif(path, decoded, why)) << why;
    ASSERT_EQ(decoded.images.size(), 5u);
    const frame *want[] = {&a, &b, &c, &d, &a};
    const int delays[] = {20, 10, 30, 10, 10};
    const bool own[] = {false, false, true, true, false};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(decoded.images[i].picture == *want[i]);
        EXPECT_EQ(decoded.images[i].delay, delays[i]);
        EXPECT_EQ(decoded.images[i].own_palette, own[i]);
    }
    EXPECT_EQ(decoded.images[1].w * decoded.images[1].h, 1);   // b: the one pixel that changed
    EXPECT_EQ(decoded.images[2].w * decoded.images[2].h, 35);  // c: a new palette, the whole frame
    EXPECT_EQ(decoded.images[3].w * decoded.images[3].h, 1);   // d: c's palette again, one pixel
    EXPECT_EQ(decoded.images[4].w * decoded.images[4].h, 35);  // a: back to the global palette
}

}  // namespace
