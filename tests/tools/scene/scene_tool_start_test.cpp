// tesk-scene started as any program may be started: with standard descriptors closed, or with
// signals that its parent ignored, and so the tool and its children ignore too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "program_run.h"
#include "scene_fixtures.h"
#include "wait.h"

namespace fs = std::filesystem;

namespace {

// A shell line that runs tesk-scene with the arguments after it: "$0" is the tool.
run_result run_through_shell(const std::string &shell, const std::string &line, const std::string &cwd,
                             const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {}) {
    std::vector<std::string> all = {"-c", line, TESK_SCENE_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return run_in(shell, cwd, env, 60, all);
}

// Whether the process ignores the signal, as /proc says (SigIgn: bit N - 1 for signal N).
bool ignores(pid_t pid, int signal) {
    const std::string status = read_file_bytes("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigIgn:");
    return at != std::string::npos && (std::stoull(status.substr(at + 7), nullptr, 16) & (1ull << (signal - 1)));
}

// With standard error (and input) closed, the files a command writes are the same as with
// them open: none of them takes descriptor 2, where the tool's messages would go into it.
TEST(SceneToolStart, WithStandardDescriptorsClosedTheFilesAreTheSame) {
    temp_folder dir;
    dir.write("cube.obj", cube_obj());
    ASSERT_EQ(run_in(TESK_SCENE_BIN, dir.path(), {}, 60, {"mesh", "cube.obj", "open.3dg"}).exit_status, 0);
    ASSERT_EQ(run_in(TESK_SCENE_BIN, dir.path(), {}, 60, {"new", "open", "--mesh", "cube.obj"}).exit_status, 0);
    int n = 0;
    for (const char *closing : {"2>&-", "0<&- 2>&-"}) {
        SCOPED_TRACE(closing);
        const std::string mesh = "closed" + std::to_string(n) + ".3dg", scene = "closed" + std::to_string(n++);
        run_result r = run_through_shell("/bin/sh", std::string("exec \"$0\" \"$@\" ") + closing, dir.path(),
                                         {"mesh", "cube.obj", mesh});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(read_file_bytes(dir.file(mesh)), read_file_bytes(dir.file("open.3dg")));
        r = run_through_shell("/bin/sh", std::string("exec \"$0\" \"$@\" ") + closing, dir.path(),
                              {"new", scene, "--mesh", "cube.obj"});
        EXPECT_EQ(r.exit_status, 0);
        for (const auto &entry : fs::directory_iterator(dir.file("open"))) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(read_file_bytes(dir.file(scene + "/" + name)), read_file_bytes(entry.path().string())) << name;
        }
    }
}

// An ignored SIGCHLD (bash's trap ''; dash's does not ignore it) loses no child's exit status:
// a reader that aborts is said to have crashed, and view gives its program's status.
TEST(SceneToolStart, AnIgnoredSigchldLosesNoExitStatus) {
    temp_folder dir, tmp;
    dir.write("cube.obj", cube_obj());
    dir.write("aborts.ply",
              "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
              "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
              "0 0 0\n");
    const std::string line = "trap '' CHLD; exec \"$0\" \"$@\"";
    run_result r = run_through_shell("/bin/bash", line, dir.path(), {"mesh", "aborts.ply", "out.3dg"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("aborts.ply: cannot be read: the reader crashed (signal 6"), std::string::npos) << r.err;
    // A capture folder that cannot be made: the program ends with status 2.
    r = run_through_shell(
        "/bin/bash", line, dir.path(), {"view", "cube.obj"},
        {{"TMPDIR", tmp.path()}, {"TESK_VIDEO", "headless"}, {"TESK_KEYS", "a"}, {"TESK_CAPTURE", "/proc/no/such"}});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Under nohup (SIGHUP ignored) a hang-up ends neither the reader nor the view's program: both
// are started with it ignored, and the tool ignores it too.
TEST(SceneToolStart, ASighupIgnoredAtStartStaysIgnored) {
    temp_folder dir, tmp, capture;
    dir.write("cube.obj", cube_obj());
    dir.write("spins.ply", spinning_ply(10u << 20));
    struct row {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    } cases[] = {
        {{"mesh", "spins.ply", "out.3dg"}, {}},  // ended by SIGTERM itself: mesh catches no signal
        {{"view", "cube.obj"},
         {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", std::string(99999, '.')}, {"TESK_CAPTURE", capture.file("f")}}},
    };
    for (row &c : cases) {
        SCOPED_TRACE(c.args[0]);
        c.env["TMPDIR"] = tmp.path();
        std::vector<std::string> argv = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", TESK_SCENE_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        child_process tool = start_child(argv, c.env, -1, dir.path());
        // Its one child: the reader, or the program (once its model is read and it shows frames).
        int child = -1;
        ASSERT_TRUE(wait_until(std::chrono::seconds(30), [&] {
            child = first_child_of(tool.pid);
            return (child > 0 && (c.args[0] == "mesh" || fs::exists(capture.file("f/000002.png")))) ||
                   !child_running(tool);
        })) << tool.err;
        ASSERT_TRUE(child_running(tool)) << tool.err;
        EXPECT_TRUE(ignores(tool.pid, SIGHUP));
        EXPECT_TRUE(ignores(child, SIGHUP));
        kill(tool.pid, SIGHUP);
        kill(child, SIGHUP);
        kill(tool.pid, SIGTERM);  // the one that ends it, said by the status: the hang-ups did nothing
        ASSERT_TRUE(finish_child(tool, std::chrono::seconds(30)));
        if (c.args[0] == "mesh")
            EXPECT_TRUE(WIFSIGNALED(tool.status) && WTERMSIG(tool.status) == SIGTERM) << tool.err;
        else
            EXPECT_EQ(exit_code(tool), 128 + SIGTERM) << tool.err;
        EXPECT_EQ(tool.err.find("Hangup"), std::string::npos) << tool.err;
    }
}

}  // namespace
