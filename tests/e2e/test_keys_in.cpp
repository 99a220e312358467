// TESK_KEYS_IN=fd:N: a key a frame from a pipe gives the frames the same keys in TESK_KEYS give,
// the program waits for each frame's byte, the end of the pipe ends the run, and descriptors that
// cannot give keys are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "program_run.h"
#include "scene_files.h"

namespace {

class KeysIn : public testing::Test {
protected:
    void SetUp() override { write_scene(scene); }
    temp_folder scene;
};

// Runs program in the scene with keys on descriptor 4 (standard input handed on, as a shell's
// `4<&0` does) and the other settings of env.
run_result run_with_piped_keys(const std::string &program, const std::string &folder, const std::string &keys,
                               std::map<std::string, std::string> env) {
    temp_folder input;
    const std::string path = input.file("keys");
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(keys.data(), 1, keys.size(), f);
        std::fclose(f);
    }
    env["TESK_VIDEO"] = "headless";
    env["TESK_KEYS_IN"] = "fd:4";
    return run_in("/bin/sh", folder, env, 60, {"-c", "exec \"$0\" 4<\"$1\"", program_path(program), path});
}

// Each byte a frame's key, NUL none: the frames, and the keys TESK_KEYS_OUT keeps, are those of
// TESK_KEYS with "." where the pipe gave none. The pipe's end is the "a" that ends the second run.
TEST_F(KeysIn, GivesTheFramesOfTheSameKeysInTeskKeys) {
    struct row {
        std::string piped, scripted;
    };
    const row cases[] = {
        {std::string("fg\0k\0h..lo\0a", 12), "fg.k.h..lo.a"},
        {std::string("\0\0ry;", 5), "..ry;a"},
    };
    for (const std::string &program : family_names())
        for (const row &c : cases) {
            SCOPED_TRACE(program + " " + c.scripted);
            temp_folder scripted_frames, piped_frames;
            run_result scripted = run_in(
                program_path(program), scene.path(),
                {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", c.scripted}, {"TESK_CAPTURE", scripted_frames.path()}});
            ASSERT_EQ(scripted.exit_status, 0) << scripted.err;
            run_result piped = run_with_piped_keys(
                program, scene.path(), c.piped,
                {{"TESK_CAPTURE", piped_frames.path()}, {"TESK_KEYS_OUT", piped_frames.file("kept.keys")}});
            ASSERT_EQ(piped.exit_status, 0) << piped.err;
            EXPECT_EQ(read_file_bytes(piped_frames.file("kept.keys")), c.scripted);
            const std::vector<indexed_image> a = captured_frames(scripted_frames.path()),
                                             b = captured_frames(piped_frames.path());
            ASSERT_EQ(a.size(), c.scripted.size());
            ASSERT_EQ(b.size(), a.size());
            for (size_t k = 0; k < a.size(); k++) EXPECT_TRUE(a[k].pixels == b[k].pixels) << "frame " << k + 1;
        }
}

// True when fd has something to read within the bound (a far one: the program draws a frame).
bool readable(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, milliseconds) == 1;
}

// Reads one frame record (palette or not) from fd; its number, or 0 when none came whole.
std::uint32_t read_record(int fd) {
    std::string head(12, '\0');
    auto take = [&](char *to, size_t size) {
        for (size_t got = 0; got < size;) {
            if (!readable(fd, 60000)) return false;
            ssize_t n = read(fd, to + got, size - got);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    };
    if (!take(head.data(), 12) || head.compare(0, 4, "TFRM") != 0) return 0;
    std::string body(((static_cast<unsigned char>(head[8]) & 1) ? 768 : 0) + 64000, '\0');
    if (!take(body.data(), body.size())) return 0;
    std::uint32_t number = 0;
    for (int k = 7; k >= 4; k--) number = (number << 8) | static_cast<unsigned char>(head[k]);
    return number;
}

// In step: frame k comes out once key k is in, and frame k + 1 not before key k + 1, whatever
// time the program has; closing the pipe ends the run, frame k + 1 the last.
TEST_F(KeysIn, WaitsForEachFramesKey) {
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    child_process run = start_child({"/bin/sh", "-c", "exec \"$0\" 3>&1 1>&2 4<&0", program_path("teskreal")},
                                    {{"TESK_VIDEO", "headless"}, {"TESK_KEYS_IN", "fd:4"}, {"TESK_CAPTURE", "fd:3"}},
                                    keys[0], scene.path());
    close(keys[0]);
    const std::string typed = std::string("gh\0k", 4);
    for (size_t k = 0; k < typed.size(); k++) {
        ASSERT_EQ(write(keys[1], &typed[k], 1), 1);
        ASSERT_EQ(read_record(run.out_fd), k + 1);
        // Nothing more until the next key: the program waits for it, so no time is enough.
        EXPECT_FALSE(readable(run.out_fd, 0)) << "frame " << k + 2 << " came before its key";
    }
    close(keys[1]);
    EXPECT_EQ(read_record(run.out_fd), typed.size() + 1);
    EXPECT_EQ(read_record(run.out_fd), 0u);
    ASSERT_TRUE(finish_child(run, std::chrono::seconds(60)));
    EXPECT_EQ(exit_code(run), 0) << run.err;
}

// A descriptor that gives no keys ends the run at its first frame, says why, and the exit status
// is 2; a value not of the fd:N form is said, and the keys come from TESK_KEYS.
TEST_F(KeysIn, DescriptorsThatCannotGiveKeys) {
    struct row {
        std::string setting, redirection, said;
    };
    const row cases[] = {
        {"fd:4", "4>/dev/null", "descriptor 4 is not open for reading (it is open for writing only)"},
        {"fd:9", "", "descriptor 9 is not open for reading (Bad file descriptor)"},
        {"fd:1", "", "descriptor 1 is one of the program's standard ones, not one for keys"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.setting);
        temp_folder frames;
        run_result r = run_in(
            "/bin/sh", scene.path(),
            {{"TESK_VIDEO", "headless"}, {"TESK_KEYS_IN", c.setting}, {"TESK_CAPTURE", frames.path()}}, 60,
            {"-c", "exec \"$0\" " + c.redirection, program_path("tesk_env")});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find("TESK_KEYS_IN: " + c.said + "; the run ends"), std::string::npos) << r.err;
        EXPECT_EQ(captured_frames(frames.path()).size(), 1u);
    }
    run_result r = run_in(program_path("tesk_env"), scene.path(),
                          {{"TESK_VIDEO", "headless"}, {"TESK_KEYS_IN", "4"}, {"TESK_KEYS", "fg.a"}});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("TESK_KEYS_IN: \"4\" is not fd:N"), std::string::npos) << r.err;
}

}  // namespace
