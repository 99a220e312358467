// Every program run headless in small scene folders: fatal messages and exit statuses,
// the report, and what the captured frames show.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "scene_files.h"

namespace {

// Runs a program headless in the folder with these keys, capturing into folder/out.
run_result run_headless(const std::string &program, const temp_folder &folder, const std::string &keys,
                        double seconds = 60) {
    return run_in(program_path(program), folder.path(),
                  {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys}, {"TESK_CAPTURE", folder.file("out")}}, seconds);
}

// The reader's opening line, then the report: a number with six decimals and a line feed.
bool is_report(const std::string &out) {
    const std::string head = "Opening object...\nAverage frames per second: ";
    if (out.rfind(head, 0) != 0 || out.size() < head.size() + 9 || out.back() != '\n') return false;
    const std::string number = out.substr(head.size(), out.size() - head.size() - 1);
    const size_t point = number.find('.');
    if (point == std::string::npos || point == 0 || number.size() - point - 1 != 6) return false;
    for (size_t i = 0; i < number.size(); i++)
        if (i != point && !std::isdigit(static_cast<unsigned char>(number[i]))) return false;
    return true;
}

class EveryProgram : public testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Programs, EveryProgram, testing::ValuesIn(family_names()));

// The columns or rows a square of this half side, scaled at load, covers at rest.
struct cover {
    int first, last;  // inclusive
};
cover covered(double centre, double half, double scale, int offset) {
    const double k = scale * 300 / 1300;
    return {static_cast<int>((centre - half) * k + offset), static_cast<int>((centre + half) * k + offset) - 1};
}

TEST_P(EveryProgram, FatalInputsGiveTheirMessagesAndStatusOne) {
    struct row {
        const char *what;
        void (*spoil)(const temp_folder &);
        const char *out;
    } cases[] = {
        {"no phong.cfg", [](const temp_folder &f) { std::remove(f.file("phong.cfg").c_str()); },
         "Cannot open config file\n"},
        {"three lines", [](const temp_folder &f) { f.write("phong.cfg", "3DG1\nobject.3dg\nbackgr.pic\n"); },
         "config file is corrupt"},
        {"no object", [](const temp_folder &f) { std::remove(f.file("object.3dg").c_str()); },
         "Opening object...\nCannot open given file!\n"},
        {"no raw object",
         [](const temp_folder &f) { f.write("phong.cfg", "RAW\nobject.raw\nbackgr.pic\ncolors.pal\n"); },
         "Opening object...\nCannot open given object file!\n"},
        {"empty object", [](const temp_folder &f) { f.write("object.3dg", "3DG1\n"); },
         "Opening object...\nplik uszkodzony"},
        {"no faces", [](const temp_folder &f) { f.write("object.3dg", "3DG1\n1\n0 0 0\n"); },
         "Opening object...\nplik uszkodzony"},
        {"no picture", [](const temp_folder &f) { std::remove(f.file("backgr.pic").c_str()); },
         "Opening object...\nError opening bckground picture\n"},
        {"no palette", [](const temp_folder &f) { std::remove(f.file("colors.pal").c_str()); },
         "Opening object...\nError Opening Palette File\n"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder folder;
        write_scene(folder);
        c.spoil(folder);
        run_result r = run_headless(GetParam(), folder, "a");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, c.out);
        // Nothing reached the screen before the failure.
        EXPECT_TRUE(captured_frames(folder.file("out")).empty());
    }
}

// Each of the four files as something that is not a regular file: refused at once with the
// message of a file that cannot be opened (phong.cfg, the object) or read (the picture, the
// palette), as for a folder; never a wait on a FIFO nor an endless read of a device. A link to a
// regular file is read as the file.
TEST_P(EveryProgram, FilesThatAreNoRegularFilesAreRefusedAtOnce) {
    struct file {
        const char *name, *out;
    } files[] = {
        {"phong.cfg", "Cannot open config file\n"},
        {"object.3dg", "Opening object...\nCannot open given file!\n"},
        {"backgr.pic", "Opening object...\nPicture Read Failed.\n"},
        {"colors.pal", "Opening object...\nPalette Read Failed.\n"},
    };
    struct kind {
        const char *what;
        bool (*make)(const std::string &path);
    } kinds[] = {
        {"a FIFO", [](const std::string &path) { return mkfifo(path.c_str(), 0644) == 0; }},
        {"a link to /dev/zero", [](const std::string &path) { return symlink("/dev/zero", path.c_str()) == 0; }},
        {"a link to /dev/null", [](const std::string &path) { return symlink("/dev/null", path.c_str()) == 0; }},
        {"a link to a FIFO",
         [](const std::string &path) {
             return mkfifo((path + ".fifo").c_str(), 0644) == 0 && symlink((path + ".fifo").c_str(), path.c_str()) == 0;
         }},
    };
    for (const file &f : files)
        for (const kind &k : kinds) {
            SCOPED_TRACE(std::string(f.name) + " as " + k.what);
            temp_folder folder;
            write_scene(folder);
            std::remove(folder.file(f.name).c_str());
            ASSERT_TRUE(k.make(folder.file(f.name)));
            run_result r = run_headless(GetParam(), folder, "a", 20);
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.out, f.out);
        }

    temp_folder folder;
    write_scene(folder);
    for (const file &f : files) {
        ASSERT_EQ(std::rename(folder.file(f.name).c_str(), folder.file(std::string(f.name) + ".real").c_str()), 0);
        ASSERT_EQ(symlink((std::string(f.name) + ".real").c_str(), folder.file(f.name).c_str()), 0);
    }
    run_result r = run_headless(GetParam(), folder, "a", 20);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(is_report(r.out)) << r.out;
}

// A disk that fills up during the run (stood in for by a limit on a file's size that only the
// first frame's file keeps under, its signal ignored as a full disk sends none): the frame that
// does not fit leaves no half-written file, the capture stops there, and after the report the
// run says what was lost and ends with the status that says so.
TEST_P(EveryProgram, CapturesLostToAFullDiskAreReportedAfterTheReportAndInTheExitStatus) {
    temp_folder folder;
    write_scene(folder);
    ASSERT_EQ(run_headless(GetParam(), folder, "xxa").exit_status, 0);
    std::vector<std::string> whole;
    for (const char *name : {"/000001.png", "/000002.png", "/000003.png"})
        whole.push_back(read_file_bytes(folder.file("out") + name));
    ASSERT_LT(whole[0].size(), whole[1].size()) << "the test needs a first frame smaller than the second";
    std::filesystem::remove_all(folder.file("out"));

    const std::string script = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(whole[0].size()) + " \"$0\" 2>&1";
    run_result r = run_in("/bin/sh", folder.path(),
                          {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "xxa"}, {"TESK_CAPTURE", folder.file("out")}}, 60,
                          {"-c", script, program_path(GetParam())});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 2) << r.out;
    const std::string lost = "TESK_CAPTURE: 2 of the 3 frames shown were not captured, from " + folder.file("out") +
                             "/000002.png on\n";
    size_t report = r.out.find("Average frames per second: ");
    ASSERT_NE(report, std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(lost)) << r.out;
    EXPECT_LT(report, r.out.size() - lost.size()) << "said before the report: " << r.out;
    EXPECT_NE(r.out.find(folder.file("out") + "/000002.png: "), std::string::npos) << r.out;

    EXPECT_EQ(read_file_bytes(folder.file("out") + "/000001.png"), whole[0]);
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder.file("out")))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"000001.png"}) << "a half-written file was left";
}

TEST_P(EveryProgram, FirstFrameOverIndexZeroThenOverTheBackground) {
    temp_folder folder;
    write_scene(folder);
    run_result r = run_headless(GetParam(), folder, "xa");
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_TRUE(is_report(r.out)) << r.out;
    auto frames = captured_frames(folder.file("out"));
    ASSERT_EQ(frames.size(), 2u);
    const cover cols = covered(0, 0.2, 512, 159), rows = covered(0, 0.2, 512, 99);
    for (int f = 0; f < 2; f++) {
        const indexed_image &frame = frames[f];
        ASSERT_EQ(frame.width, 320);
        ASSERT_EQ(frame.height, 200);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                bool square = x >= cols.first && x <= cols.last && y >= rows.first && y <= rows.last;
                bool cross = (x == 159 && std::abs(y - 99) <= 5) || (y == 99 && std::abs(x - 159) <= 5);
                int want = square || cross ? 250 : f == 0 ? 0 : background_index(y * 320 + x);
                ASSERT_EQ(frame.pixels[y * 320 + x], want) << "frame " << f + 1 << " at " << x << "," << y;
            }
        // The palette of the scene, its bytes divided by 4 and widened again.
        for (int i = 0; i < 256; i++) {
            unsigned char c = static_cast<unsigned char>(i / 4);
            ASSERT_EQ(frame.palette[3 * i], (c << 2) | (c >> 4)) << i;
        }
    }
}

TEST_P(EveryProgram, RawAndDosLineEndsGiveTheSameKindOfFrame) {
    temp_folder plain, dos, raw;
    write_scene(plain);
    write_scene(dos);
    dos.write("phong.cfg", dos_lines(test_config()));
    dos.write("object.3dg", dos_lines(square_3dg1()));
    write_scene(raw, true);
    for (const temp_folder *f : {&plain, &dos, &raw}) ASSERT_EQ(run_headless(GetParam(), *f, "a").exit_status, 0);
    auto a = captured_frames(plain.file("out")), b = captured_frames(dos.file("out")),
         c = captured_frames(raw.file("out"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(a[0].pixels, b[0].pixels);
    // The raw square is scaled by 1000: its first row and column are those of that scale.
    const cover cols = covered(0, 0.2, 1000, 159);
    EXPECT_EQ(c[0].pixels[99 * 320 + cols.first], 250);
    EXPECT_EQ(c[0].pixels[99 * 320 + cols.first - 1], 0);
    EXPECT_EQ(c[0].pixels[99 * 320 + cols.last], 250);
    EXPECT_EQ(c[0].pixels[99 * 320 + cols.last + 1], 0);
}

TEST_P(EveryProgram, EachKeyIsOneFrameAndTheMarkerFollowsTheLamp) {
    temp_folder folder;
    write_scene(folder);
    // The square off to the right, so the marker stands alone on the background.
    folder.write("object.3dg", square_3dg1(0.1, 0.5, 0));
    run_result r = run_headless(GetParam(), folder, "kA;;.a");
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    auto frames = captured_frames(folder.file("out"));
    ASSERT_EQ(frames.size(), 6u);
    auto marker_column = [](const indexed_image &frame) {
        int found = -1;
        for (int x = 0; x < 200; x++)                          // left of the square
            if (frame.pixels[94 * 320 + x] == 250) found = x;  // the top of the vertical bar
        return found;
    };
    // "k" turns the lamp by 6 degrees about y: the lamp goes to x = -31.36, z = -298.36.
    int expected_column[] = {159, 149, 149, 159, 168, 168};
    for (int f = 0; f < 6; f++) EXPECT_EQ(marker_column(frames[f]), expected_column[f]) << "frame " << f + 1;
}

TEST_P(EveryProgram, UsedUpKeysEndTheRunAsAClosedWindowWould) {
    temp_folder folder;
    write_scene(folder);
    run_result r = run_headless(GetParam(), folder, "ffgh....");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_report(r.out)) << r.out;
    EXPECT_EQ(captured_frames(folder.file("out")).size(), 9u);
}

TEST_P(EveryProgram, WithoutKeysOrTerminalTheHeadlessRunEndsAtOnce) {
    temp_folder folder;
    write_scene(folder);
    run_result r = run_in(program_path(GetParam()), folder.path(),
                          {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", ""}, {"TESK_CAPTURE", folder.file("out")}}, 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(is_report(r.out)) << r.out;
    EXPECT_EQ(captured_frames(folder.file("out")).size(), 1u);
}

TEST_P(EveryProgram, NoDisplayIsAGraphicsError) {
    temp_folder folder;
    write_scene(folder);
    run_result r = run_in(program_path(GetParam()), folder.path(),
                          {{"TESK_VIDEO", "window"},
                           {"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""},
                           {"TESK_KEYS", ""},
                           {"SDL_VIDEODRIVER", ""}},
                          30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out,
              "Opening object...\nGraphics error: no display to open (TESK_VIDEO=terminal draws in this "
              "terminal, TESK_VIDEO=headless runs without one)\nPress any key to halt:");
}

// A dumb terminal would show the picture's escape sequences as text: the terminal backend is a
// failed graphics start-up there, saying why.
TEST(TerminalBackendStart, ADumbTerminalIsRefused) {
    temp_folder folder;
    write_scene(folder);
    run_result r = run_in(program_path("tesk_env"), folder.path(), {{"TESK_VIDEO", "terminal"}, {"TERM", "dumb"}}, 30);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "terminal: TERM=dumb: this terminal cannot draw a picture (it takes no escape sequences)\n");
    EXPECT_TRUE(r.out.ends_with("\nPress any key to halt:")) << r.out;
}

// Standard output that cannot take the report (a full disk, a closed descriptor): said on standard
// error naming it, with status 1, the run itself and its frames as they would be; a fatal message
// lost is said the same way. Nothing the program writes, the frames included, takes a closed
// standard output's place.
TEST_P(EveryProgram, OutputLostIsSaidWithStatusOne) {
    struct row {
        const char *what, *redirect, *why;
        bool fatal;
    } cases[] = {
        {"a full disk", ">/dev/full", "No space left on device", false},
        {"closed", ">&-", "it is closed", false},
        {"a full disk, after a fatal error", ">/dev/full", "No space left on device", true},
        {"closed, after a fatal error", ">&-", "it is closed", true},
        {"--version to a full disk", ">/dev/full", "No space left on device", false},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder folder;
        write_scene(folder);
        if (c.fatal) std::remove(folder.file("colors.pal").c_str());
        const bool version = std::string(c.what).starts_with("--version");
        const std::string script = std::string("exec \"$0\" ") + (version ? "--version " : "") + c.redirect;
        run_result r = run_in("/bin/sh", folder.path(),
                              {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "xxa"}, {"TESK_CAPTURE", folder.file("out")}},
                              60, {"-c", script, program_path(GetParam())});
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, GetParam() + ": cannot write to standard output: " + c.why + "\n");
        if (version || c.fatal) continue;
        std::vector<indexed_image> frames = captured_frames(folder.file("out"));
        EXPECT_EQ(frames.size(), 3u);
        std::vector<std::string> left;
        for (const auto &entry : std::filesystem::directory_iterator(folder.file("out")))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"000001.png", "000002.png", "000003.png"}));
    }
}

// Settings and files the programs take with a word on standard error, never on standard output,
// which stays the old programs' report.
TEST_P(EveryProgram, WhatIsTakenWithAWordIsSaidOnStandardError) {
    struct row {
        const char *what, *variable, *value;
        long palette_bytes;
        const char *said;  // the start of standard error
    } cases[] = {
        {"a blank before the number", "TESK_THREADS", " 5", 768,
         "TESK_THREADS: \" 5\" is not a whole number from 1 to 64; the processor's cores are used\n"},
        {"a sign", "TESK_THREADS", "+3", 768, "TESK_THREADS: \"+3\" is not a whole number"},
        {"a value of 100 000 characters", "TESK_THREADS", nullptr, 768,
         "TESK_THREADS: \"5555555555555555555555555555555555555555...\" is not a whole number"},
        {"a palette of 769 bytes", "TESK_THREADS", "", 769, nullptr},
        {"a palette of a megabyte", "TESK_THREADS", "", 1 << 20, nullptr},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder folder;
        write_scene(folder);
        std::string palette = read_file_bytes(folder.file("colors.pal"));
        ASSERT_EQ(palette.size(), 768u);
        palette.resize(static_cast<size_t>(c.palette_bytes), '\x3f');
        folder.write("colors.pal", palette);
        const std::string value = c.value ? c.value : std::string(100000, '5');
        run_result r = run_in(program_path(GetParam()), folder.path(),
                              {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "a"}, {c.variable, value}}, 60);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_TRUE(is_report(r.out)) << r.out;
        const std::string said = c.said ? c.said
                                        : GetParam() + ": colors.pal: the palette file is " +
                                              std::to_string(c.palette_bytes) +
                                              " bytes long; only its first 768 are used\n";
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
        EXPECT_LT(r.err.size(), 200u) << "said more than once, or the value whole";
    }
}

}  // namespace
