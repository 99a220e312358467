// A scene file (NAME.tesk, the page's "Download this scene") given where a scene folder is: the
// same frames as the folder, malformed ones refused with their cause, and the private folder it
// is unpacked into never left behind, not even after a SIGTERM during the run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "program_run.h"
#include "scene_files.h"
#include "wait.h"

namespace {

// Packs files into the bytes of a scene file and runs the programs on them, with TMPDIR set to a
// second scratch folder, so that anything unpacked and left behind shows up there. After a 13-byte
// first line, a file is one byte of name length, the name, four bytes of size, lowest first, and
// the contents: 768 bytes give 00 03 00 00. A name must stay under 256 bytes for its length to
// fit. The tests pack bundled scenes or small made-up lists, and some of the packed bytes are then
// cut or extended by hand.
std::string packed(const std::vector<std::pair<std::string, std::string>> &files) {
    std::string out = "tesk scene 1\n";
    for (const auto &[name, bytes] : files) {
        out += static_cast<char>(name.size());
        out += name;
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(n >> shift & 0xff);
        out += bytes;
    }
    return out;
}

// A bundled scene's files, in the order of their names.
std::vector<std::pair<std::string, std::string>> bundled(const std::string &scene) {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(TESK_SOURCE_DIR) + "/scenes/" + scene))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no set order; sorting makes the packed bytes the same on every
    // machine.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        files.push_back({name, read_file_bytes(std::string(TESK_SOURCE_DIR) + "/scenes/" + scene + "/" + name)});
    return files;
}

bool empty_folder(const std::string &path) { return std::filesystem::is_empty(path); }

class SceneFile : public testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Programs, SceneFile, testing::ValuesIn(family_names()));

TEST_P(SceneFile, GivesTheFramesOfItsFolder) {
    const std::string name = GetParam();
    for (const char *scene : {"knot", "cube"}) {
        SCOPED_TRACE(scene);
        temp_folder here, tmp, from_folder, from_file;
        here.write("scene.tesk", packed(bundled(scene)));
        // Nine keys, hence the nine frames expected below.
        std::map<std::string, std::string> env = {
            {"TESK_VIDEO", "headless"}, {"TESK_KEYS", "fgh.;o..a"}, {"TMPDIR", tmp.path()}};
        env["TESK_CAPTURE"] = from_folder.path();
        run_result folder = run_in(program_path(name), here.path(), env, 60,
                                   {std::string(TESK_SOURCE_DIR) + "/scenes/" + scene});
        // Relative, from where the program is started: not into its private folder.
        env["TESK_CAPTURE"] = "frames";
        // The program starts in the scratch folder, so "frames" has to appear there. Had it been
        // resolved against the folder the scene is unpacked into, the rename below would find
        // nothing and throw, failing the test.
        run_result file = run_in(program_path(name), here.path(), env, 60, {"scene.tesk"});
        std::filesystem::rename(here.file("frames"), from_file.path() + "/frames");
        EXPECT_EQ(file.exit_status, 0) << file.err;
        EXPECT_EQ(file.err, folder.err);
        // The first 18 characters are "Opening object...\n"; the frame rate after them differs
        // from run to run.
        EXPECT_EQ(file.out.substr(0, 18), folder.out.substr(0, 18));
        auto a = captured_frames(from_folder.path()), b = captured_frames(from_file.path() + "/frames");
        ASSERT_EQ(a.size(), 9u);
        ASSERT_EQ(b.size(), a.size());
        for (size_t k = 0; k < a.size(); k++)
            EXPECT_TRUE(a[k].pixels == b[k].pixels && a[k].palette == b[k].palette) << k;
        EXPECT_TRUE(empty_folder(tmp.path()));
    }
}

TEST_P(SceneFile, AMalformedOneIsRefusedWithItsCause) {
    const std::string name = GetParam();
    temp_folder here, tmp;
    // The palette is packed last, so cutting 5 bytes off the end shortens its contents and leaves
    // its name whole to be quoted. Keeping 16 bytes leaves the 13-byte first line, a name length
    // of 9 and only "ph", so there is no name to quote.
    const std::string whole = packed({{"phong.cfg", test_config()}, {"colors.pal", test_palette()}});
    struct row {
        std::string file, bytes, cause;
    } cases[] = {
        {"short.tesk", whole.substr(0, whole.size() - 5), ": not a scene file: \"colors.pal\" is cut short"},
        {"head.tesk", whole.substr(0, 16), ": not a scene file: its files are cut short"},
        {"slash.tesk", packed({{"a/phong.cfg", "x"}}), ": not a scene file: \"a/phong.cfg\" is not a file's name"},
        {"dots.tesk", packed({{"..", "x"}}), ": not a scene file: \"..\" is not a file's name"},
        {"twice.tesk", packed({{"phong.cfg", "x"}, {"phong.cfg", "y"}}),
         ": not a scene file: it holds \"phong.cfg\" twice"},
        {"past.tesk", packed({{"phong.cfg", "x"}}) + std::string("\x03pal\xff\xff\xff\x7f", 8) + "abc",
         ": not a scene file: \"pal\" is cut short"},
        {"empty.tesk", "tesk scene 1\n", ": not a scene file: it holds no files"},
        {"many.tesk",
         packed({{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}, {"5", ""}, {"6", ""}, {"7", ""}, {"8", ""}, {"9", ""}}),
         ": not a scene file: it holds more than 8 files"},
        {"other.tesk", "tesk scene 2\n",
         ": not a folder or a scene file (a scene is a folder holding phong.cfg, or a file packing its files)"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.file);
        here.write(c.file, c.bytes);
        run_result r = run_in(program_path(name), here.path(), {{"TESK_VIDEO", "headless"}, {"TMPDIR", tmp.path()}}, 10,
                              {c.file});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, name + ": " + c.file + c.cause + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(empty_folder(tmp.path()));
    }
    // Opening a FIFO that has no writer can block, so the refusal has to come without waiting for
    // data. It shares the cause of the last row above, which therefore has to stay last.
    ASSERT_EQ(mkfifo(here.file("fifo.tesk").c_str(), 0600), 0);
    run_result r = run_in(program_path(name), here.path(), {{"TESK_VIDEO", "headless"}, {"TMPDIR", tmp.path()}}, 10,
                          {"fifo.tesk"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, name + ": fifo.tesk" + cases[std::size(cases) - 1].cause + "\n");
    EXPECT_TRUE(empty_folder(tmp.path()));
}

// Killed while it waits for a frame's key (TESK_KEYS_IN on a pipe nobody writes), once it runs in
// the unpacked folder: the folder goes with it.
TEST(SceneFileSignal, ATermLeavesNoFolder) {
    temp_folder here, tmp;
    here.write("scene.tesk", packed(bundled("knot")));
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    // The exec keeps the shell's process id for the program, so child.pid serves both for /proc
    // and for the signal.
    child_process child = start_child({"/bin/sh", "-c", "exec \"$0\" scene.tesk 4<&0", program_path("tesk_env")},
                                      {{"TESK_VIDEO", "headless"}, {"TESK_KEYS_IN", "fd:4"}, {"TMPDIR", tmp.path()}},
                                      keys[0], here.path());
    close(keys[0]);
    ASSERT_GT(child.pid, 0);
    const std::string cwd = "/proc/" + std::to_string(child.pid) + "/cwd";
    // A signal sent before the unpacking would leave nothing to clean up and the test would pass
    // without proving anything, so it waits until the program's working directory lies below
    // TMPDIR.
    EXPECT_TRUE(wait_until(std::chrono::seconds(30), [&] {
        char where[PATH_MAX] = {};
        // readlink adds no terminating zero, so the string is built from the length it returns.
        ssize_t n = readlink(cwd.c_str(), where, sizeof where - 1);
        return n > 0 && std::string(where, n).rfind(tmp.path() + "/", 0) == 0 && !empty_folder(tmp.path());
    }));
    EXPECT_EQ(kill(child.pid, SIGTERM), 0);
    EXPECT_TRUE(finish_child(child, std::chrono::seconds(30)));
    // Held open until the child is gone: closing it earlier would end the keys, and the run could
    // finish by itself instead of by the signal.
    close(keys[1]);
    EXPECT_TRUE(empty_folder(tmp.path()));
}

}  // namespace
