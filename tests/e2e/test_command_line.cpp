// The programs' command line, as a user meets it: --help, --version, a scene folder as the one
// argument, and what a wrong one is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "scene_files.h"

namespace {

// Runs each program that family_names() lists as a child process and checks its exit status,
// standard output and standard error. One case covers the options that only print text, one
// compares a scene folder given as an argument with a start inside that folder, and one feeds in
// arguments that must be refused. Each case makes its own temporary folders, so none depends on
// another having run.
class CommandLine : public testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, testing::ValuesIn(family_names()));

TEST_P(CommandLine, HelpAndVersion) {
    const std::string name = GetParam();
    temp_folder here;  // no scene: neither may look for one
    for (const char *option : {"--help", "-h"}) {
        run_result r = run_in(program_path(name), here.path(), {}, 10, {option});
        EXPECT_EQ(r.exit_status, 0);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.out.rfind("usage: " + name + " [SCENE-FOLDER]\n", 0), 0u) << r.out;
        for (const char *part : {"phong.cfg", "TESK_VIDEO", "TESK_KEYS", "TESK_CAPTURE", "terminal", "  a  ", "  k ;"})
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
        EXPECT_EQ(r.err, "");
    }
    run_result v = run_in(program_path(name), here.path(), {}, 10, {"--version"});
    EXPECT_EQ(v.exit_status, 0);
    EXPECT_EQ(v.out, name + " " + TESK_VERSION + "\n");
}

TEST_P(CommandLine, ASceneFolderIsTheSameAsStartingInIt) {
    const std::string name = GetParam();
    // The second run starts in elsewhere, which stays empty, so its scene can only come from the
    // argument.
    temp_folder scene, elsewhere, inside, beside;
    write_scene(scene);
    const std::map<std::string, std::string> env = {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "fg..a"}};
    auto with = env;
    with["TESK_CAPTURE"] = inside.path();
    run_result started_in = run_in(program_path(name), scene.path(), with);
    with["TESK_CAPTURE"] = beside.path();
    run_result given = run_in(program_path(name), elsewhere.path(), with, 60, {scene.path()});
    EXPECT_EQ(given.exit_status, 0) << given.err;
    // 45 characters are "Opening object...\n" (18) plus "Average frames per second: " (27); the
    // measured rate after them differs between runs.
    EXPECT_EQ(given.out.substr(0, 45), started_in.out.substr(0, 45));
    auto a = captured_frames(inside.path()), b = captured_frames(beside.path());
    // One frame per key: "fg..a" gives 5. The size checks are fatal because the loop below indexes
    // both lists.
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t k = 0; k < a.size(); k++) EXPECT_TRUE(a[k].pixels == b[k].pixels && a[k].palette == b[k].palette) << k;
}

TEST_P(CommandLine, WrongArgumentsAreToldWhatIsWrong) {
    const std::string name = GetParam();
    temp_folder here;
    // Exists but is not a folder; here itself serves as the folder without phong.cfg.
    here.write("afile", "x");
    struct row {
        std::vector<std::string> args;
        // 1 for a path that holds no usable scene, 2 for a malformed command line.
        int status;
        std::string err;
    } cases[] = {
        {{here.file("none")}, 1, name + ": " + here.file("none") + ": no such folder\n"},
        {{here.path()},
         1,
         name + ": " + here.path() +
             ": no phong.cfg in this folder (a scene folder holds phong.cfg and the files it names)\n"},
        {{here.file("afile")},
         1,
         name + ": " + here.file("afile") +
             ": not a folder or a scene file (a scene is a folder holding phong.cfg, or a file packing its files)\n"},
        {{"--fast"}, 2, name + ": unknown option --fast\nTry '" + name + " --help'.\n"},
        {{here.path(), here.path()}, 2, name + ": one scene folder at most\nTry '" + name + " --help'.\n"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.args[0]);
        run_result r = run_in(program_path(name), here.path(), {{"TESK_VIDEO", "headless"}}, 10, c.args);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.err, c.err);
        // The object readers print "Opening object..." first, so empty output shows the refusal
        // came before loading.
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
