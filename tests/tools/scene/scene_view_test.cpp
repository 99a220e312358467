// tesk-scene view: a model opened in a program through a scene of its own that goes away
// afterwards, whatever ended the program; the program's exit status comes through.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "program_run.h"
#include "scene_fixtures.h"
#include "scene_folder.h"
#include "wait.h"

namespace fs = std::filesystem;

namespace {

const char *const cube_obj =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

class SceneView : public testing::Test {
protected:
    void SetUp() override { models.write("cube.obj", cube_obj); }
    // What the view left in its temporary folder: nothing, when all went well.
    bool nothing_left() const { return fs::is_empty(tmp.path()); }

    run_result view(const std::vector<std::string> &args, const std::map<std::string, std::string> &env) {
        std::map<std::string, std::string> all = env;
        all["TMPDIR"] = tmp.path();
        std::vector<std::string> full = {"view"};
        full.insert(full.end(), args.begin(), args.end());
        return run_in(TESK_SCENE_BIN, models.path(), all, 60, full);
    }

    // The view of the cube with keys for a long run, capturing, once its second frame is there (or 20 s have passed).
    child_process start_long_view() {
        child_process tool = start_child({TESK_SCENE_BIN, "view", "cube.obj"},
                                         {{"TMPDIR", tmp.path()},
                                          {"TESK_VIDEO", "headless"},
                                          {"TESK_KEYS", std::string(99999, '.')},
                                          {"TESK_CAPTURE", capture.file("frames")}},
                                         -1, models.path());
        wait_until(
            std::chrono::seconds(20),
            [&] { return fs::exists(capture.file("frames/000002.png")) || !child_running(tool); },
            std::chrono::milliseconds(5));
        return tool;
    }

    temp_folder models, tmp, capture;
};

TEST_F(SceneView, RunsTheProgramOnTheModelAndLeavesNothing) {
    run_result r = view({"cube.obj", "--program", "teskreal"},
                        {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "fgh..a"}, {"TESK_CAPTURE", capture.path()}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Opening object...\nAverage frames per second: ", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("tesk-scene: cube.obj: 8 vertices, 12 faces"), std::string::npos) << r.err;
    EXPECT_EQ(captured_frames(capture.path()).size(), 6u);
    EXPECT_TRUE(nothing_left());
}

TEST_F(SceneView, PassesThroughTheProgramsExitStatus) {
    // A capture folder that cannot be made: the run goes on, and ends with status 2.
    run_result r = view({"cube.obj"},
                        {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "a"}, {"TESK_CAPTURE", "/proc/no/such"}});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("TESK_CAPTURE: cannot make the folder /proc/no/such"), std::string::npos) << r.err;
    EXPECT_TRUE(nothing_left());
}

TEST_F(SceneView, BadModelsAndUsage) {
    models.write("broken.obj", "v 1 2\nf 1 2 3\n");
    struct row {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"none.obj"}, 1, "tesk-scene: none.obj: no such file, nor a built-in mesh"},
        {{"broken.obj"}, 1, "tesk-scene: broken.obj: "},
        {{"cube.obj", "--program", "teskpong"}, 2, "tesk-scene view: unknown program teskpong"},
        {{}, 2, "tesk-scene view: missing arguments"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.message);
        run_result r = view(c.args, {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "a"}});
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(nothing_left());
    }
}

// A signal to the tool reaches the program, and the scene still goes.
TEST_F(SceneView, AStoppedViewLeavesNothing) {
    child_process tool = start_long_view();
    ASSERT_TRUE(fs::exists(capture.file("frames/000002.png"))) << "no second frame within 20 s: " << tool.err;
    // The program runs in a folder named after the model, which its window's title shows.
    std::vector<std::string> scenes;
    for (const auto &e : fs::directory_iterator(tmp.path()))
        for (const auto &inner : fs::directory_iterator(e.path())) scenes.push_back(inner.path().filename().string());
    EXPECT_EQ(scenes, std::vector<std::string>{"cube"});
    kill(tool.pid, SIGTERM);
    ASSERT_TRUE(finish_child(tool, std::chrono::seconds(20)));
    EXPECT_EQ(exit_code(tool), 128 + SIGTERM);
    EXPECT_TRUE(nothing_left());
}

// Killed outright, the view cannot clean up itself; its program ends (told by a death signal),
// and the scene's folder goes once both are gone.
TEST_F(SceneView, AViewKilledOutrightLeavesNothing) {
    child_process tool = start_long_view();
    ASSERT_TRUE(fs::exists(capture.file("frames/000002.png"))) << "no second frame within 20 s: " << tool.err;
    const int program = first_child_of(tool.pid);
    ASSERT_GT(program, 0);
    kill(tool.pid, SIGKILL);
    ASSERT_TRUE(finish_child(tool, std::chrono::seconds(20)));
    EXPECT_TRUE(wait_until(std::chrono::seconds(20), [&] { return process_ended(program); }));
    EXPECT_TRUE(wait_until(std::chrono::seconds(20), [&] { return nothing_left(); })) << "the scene's folder stays";
}

// Ctrl+C or SIGTERM while the reader is at work (on a model it would spin on for 25 s) ends
// the view at once: the reader stopped, the scene's folder gone.
TEST_F(SceneView, AStopWhileTheModelIsReadEndsTheReaderAndLeavesNothing) {
    models.write("spins.ply", spinning_ply(10u << 20));
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        child_process tool = start_child({TESK_SCENE_BIN, "view", "spins.ply"},
                                         {{"TMPDIR", tmp.path()}, {"TESK_VIDEO", "headless"}}, -1, models.path());
        int reader = -1;
        ASSERT_TRUE(wait_until(std::chrono::seconds(20), [&] { return (reader = first_child_of(tool.pid)) > 0; }))
            << tool.err;
        kill(tool.pid, sig);
        ASSERT_TRUE(finish_child(tool, std::chrono::seconds(20)));
        EXPECT_EQ(exit_code(tool), 128 + sig) << tool.err;
        EXPECT_NE(tool.err.find("spins.ply: cannot be read: the reader was stopped"), std::string::npos) << tool.err;
        EXPECT_TRUE(process_ended(reader));
        EXPECT_TRUE(nothing_left());
    }
}

TEST(SceneViewFolder, IsNamedAfterTheModel) {
    struct {
        const char *model, *folder;
    } cases[] = {
        {"cube.obj", "cube"},
        {"models/Stanford Bunny.ply", "Stanford_Bunny"},
        {"/x/y/engine.v2.glb", "engine.v2"},
        {"torus", "torus"},  // a built-in mesh
        {".obj", ".obj"},
        {"models/..", "model"},
        {"\xc3\xa9t\xc3\xa9.stl", "__t__"},
    };
    for (const auto &c : cases) EXPECT_EQ(view_folder_name(c.model), c.folder) << c.model;
    EXPECT_EQ(view_folder_name(std::string(100, 'a') + ".obj"), std::string(64, 'a'));
}

}  // namespace
