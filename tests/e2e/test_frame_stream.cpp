// TESK_CAPTURE=fd:N: the programs' frames as records on a pipe, against the frames they capture
// as files; a reader that goes away, and descriptors that cannot take frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"
#include "program_run.h"
#include "scene_files.h"

namespace {

// One record of the stream, as read back.
struct record {
    std::uint32_t number = 0, flags = 0;
    std::string palette;  // 768 bytes when the record brought one
    std::string pixels;
};

std::uint32_t u32_at(const std::string &s, size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; k--) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
    return v;
}

// The records of a whole stream; fails the test at anything that is not one.
std::vector<record> records_of(const std::string &stream) {
    std::vector<record> out;
    for (size_t at = 0; at < stream.size();) {
        if (stream.size() - at < 12 || stream.compare(at, 4, "TFRM") != 0) {
            ADD_FAILURE() << "no record head at byte " << at;
            break;
        }
        record r{u32_at(stream, at + 4), u32_at(stream, at + 8), "", ""};
        at += 12;
        const size_t palette = (r.flags & 1) ? 768 : 0;
        if (stream.size() - at < palette + 64000) {
            ADD_FAILURE() << "frame " << r.number << " is cut short";
            break;
        }
        r.palette = stream.substr(at, palette);
        r.pixels = stream.substr(at + palette, 64000);
        at += palette + 64000;
        out.push_back(r);
    }
    return out;
}

// Reads everything from fd to its end.
std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// The program run headless in folder with these keys, its descriptor 3 the write end of a pipe
// whose read end the caller gets; its standard output goes to standard error. A shell opens it
// so, as a user's would: `program 3>&1`.
child_process start_streaming(const std::string &program, const temp_folder &folder, const std::string &keys,
                              const std::string &setting = "fd:3") {
    return start_child({"/bin/sh", "-c", "exec \"$0\" 3>&1 1>&2", program_path(program)},
                       {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys}, {"TESK_CAPTURE", setting}}, -1, folder.path());
}

class FrameStream : public testing::Test {
protected:
    void SetUp() override { write_scene(scene); }
    temp_folder scene;
};

// Every frame that the folder capture writes, in order, numbered from 1, the palette in the first
// record only (the programs set it once) and then as 8-bit PNG entries widened from it.
TEST_F(FrameStream, CarriesTheFramesTheFolderCaptureWrites) {
    const std::string keys = "fgk.h..lo.a";
    for (const std::string &program : family_names()) {
        SCOPED_TRACE(program);
        temp_folder files;
        run_result folder_run = run_in(
            program_path(program), scene.path(),
            {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys}, {"TESK_CAPTURE", files.path()}});
        ASSERT_EQ(folder_run.exit_status, 0) << folder_run.err;
        const std::vector<indexed_image> captured = captured_frames(files.path());

        child_process run = start_streaming(program, scene, keys);
        const std::vector<record> records = records_of(read_all(run.out_fd));
        ASSERT_TRUE(finish_child(run, std::chrono::seconds(60)));
        EXPECT_EQ(exit_code(run), 0) << run.err;
        ASSERT_EQ(records.size(), captured.size());
        ASSERT_EQ(records.size(), keys.size());
        for (size_t k = 0; k < records.size(); k++) {
            EXPECT_EQ(records[k].number, k + 1);
            EXPECT_EQ(records[k].flags, k == 0 ? 1u : 0u);
            EXPECT_TRUE(records[k].pixels == std::string(captured[k].pixels.begin(), captured[k].pixels.end()))
                << "frame " << k + 1;
        }
        for (int c = 0; c < 768; c++) {
            const unsigned char six = static_cast<unsigned char>(records[0].palette[c]);
            ASSERT_EQ(captured[0].palette[c], (six << 2) | (six >> 4)) << "palette byte " << c;
        }
    }
}

// A reader that goes away ends the run as a closed window does: the report, exit status 2 and
// the frame it went away at on standard error, whether SIGPIPE kills or is ignored.
TEST_F(FrameStream, AReaderThatGoesAwayEndsTheRun) {
    for (const char *pipe_signal : {"default", "ignored"}) {
        SCOPED_TRACE(std::string("SIGPIPE ") + pipe_signal);
        const std::string trap = std::string(pipe_signal) == "ignored" ? "trap '' PIPE; " : "";
        child_process run = start_child(
            {"/bin/sh", "-c", trap + "exec \"$0\" 3>&1 1>&2", program_path("teskreal")},
            {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", std::string(99999, '.')}, {"TESK_CAPTURE", "fd:3"}}, -1,
            scene.path());
        // Two whole records, then the read end closed.
        std::string two(2 * 64012 + 768, '\0');
        size_t got = 0;
        while (got < two.size()) {
            ssize_t n = read(run.out_fd, two.data() + got, two.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ASSERT_EQ(got, two.size());
        close(run.out_fd);
        run.out_fd = -1;
        ASSERT_TRUE(finish_child(run, std::chrono::seconds(60))) << "the run went on without its reader";
        EXPECT_EQ(exit_code(run), 2) << run.err;
        EXPECT_NE(run.err.find("TESK_CAPTURE: the reader of descriptor 3 went away at frame "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("Average frames per second: "), std::string::npos) << run.err;
    }
}

// A setting that names no descriptor for frames: said, the run goes on, nothing is captured and
// the exit status says so. A value that is not of the fd: form stays a folder's name.
TEST_F(FrameStream, DescriptorsThatCannotTakeFrames) {
    struct row {
        std::string setting, said;
    } cases[] = {
        {"fd:1", "TESK_CAPTURE: descriptor 1 is the program's standard output, not one for frames"},
        {"fd:2", "descriptor 2 is the program's standard error"},
        {"fd:9", "TESK_CAPTURE: descriptor 9 is not open for writing (Bad file descriptor)"},
        {"fd:0", "descriptor 0 is the program's standard input"},
    };
    for (const row &c : cases) {
        SCOPED_TRACE(c.setting);
        run_result r = run_in(program_path("tesk_env"), scene.path(),
                              {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "fg.a"}, {"TESK_CAPTURE", c.setting}});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("TESK_CAPTURE: 4 of the 4 frames shown were not captured"), std::string::npos) << r.err;
    }
    // Open for reading only: standard input given as descriptor 3.
    run_result r = run_in("/bin/sh", scene.path(),
                          {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "fg.a"}, {"TESK_CAPTURE", "fd:3"}}, 60,
                          {"-c", "exec \"$0\" 3</dev/null", program_path("tesk_env")});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("descriptor 3 is not open for writing (it is open for reading only)"), std::string::npos)
        << r.err;
    for (const std::string folder : {"fd:", "fd:3x", "fd:0123456789"}) {
        SCOPED_TRACE(folder);
        run_result f = run_in(program_path("tesk_env"), scene.path(),
                              {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "fg.a"}, {"TESK_CAPTURE", folder}});
        EXPECT_EQ(f.exit_status, 0) << f.err;
        EXPECT_EQ(captured_frames(scene.file(folder)).size(), 4u);
    }
}

}  // namespace
