// Every program run headless in small scene folders: fatal messages and exit statuses,
// the report, and what the captured frames show.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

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
        for (int x = 0; x < 200; x++)  // left of the square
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
                          {{"TESK_VIDEO", "window"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"TESK_KEYS", ""},
                           {"SDL_VIDEODRIVER", ""}},
                          30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(r.out.rfind("Opening object...\nGraphics error: ", 0) == 0) << r.out;
    EXPECT_TRUE(r.out.size() > 22 && r.out.substr(r.out.size() - 23) == "\nPress any key to halt:") << r.out;
}

}  // namespace
