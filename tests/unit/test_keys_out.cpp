// TESK_KEYS_OUT: the keys a run took, one character a frame, as the platform probe takes them from
// a script or a terminal; the file replayed through TESK_KEYS; places that cannot be written, a
// link at the file, a signal during the run; and the keeping itself, in process, where a failure
// must be said.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "child_process.h"
#include "graphics.h"
#include "keys_out.h"
#include "program_run.h"
#include "pseudo_terminal.h"
#include "scoped_env.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using environment = std::map<std::string, std::string>;  // an empty value removes the variable

// The probe headless, its keys scripted (or, with keys null, from the terminal if any), its keys
// kept in kept and its frames captured into capture when given.
environment headless(const char *keys, const std::string &kept, const std::string &capture = "") {
    return {{"TESK_VIDEO", "headless"},
            {"TESK_KEYS", keys ? keys : ""},
            {"TESK_KEYS_OUT", kept},
            {"TESK_CAPTURE", capture}};
}

run_result run_probe(const environment &env) {
    return run_in(PLATFORM_PROBE, fs::temp_directory_path().string(), env, 20);
}

// The loop's frame count, from the probe's "frames N".
long frames_of(const std::string &out) {
    size_t at = out.find("frames ");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + 7));
}

std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool partial_in(const std::string &folder) {
    for (const std::string &name : names_in(folder))
        if (name.ends_with(".partial")) return true;
    return false;
}

TEST(KeysOut, AScriptIsKeptAsTakenUpToTheAThatEndedIt) {
    struct {
        const char *keys;
        std::string kept;
    } cases[] = {
        {"fg..k", "fg..ka"},  // used up: the "a" that ends the run is kept too
        {"ka!", "ka"},        // what follows the "a" was never taken by the loop
        {"\x01 \r\n\xe9"
         "a",
         "\x01 \r\n\xe9"
         "a"},           // control characters and codes above 127 are one frame each, as read
        {nullptr, "a"},  // no keys and no terminal: the run ends at its first frame
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys ? c.keys : "(no keys)");
        temp_folder dir;
        run_result run = run_probe(headless(c.keys, dir.file("keys.txt")));
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file_bytes(dir.file("keys.txt")), c.kept);
        EXPECT_EQ(frames_of(run.out), static_cast<long>(c.kept.size())) << run.out;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"keys.txt"});
    }
}

// Keys typed on a terminal land at frames nobody chose; the file replays them at the same frames:
// "p" changes the palette, so a frame of the replay that differs shows a key moved.
TEST(KeysOut, KeysTypedOnATerminalReplayFrameForFrame) {
    temp_folder dir;
    const std::string kept = dir.file("keys.txt");
    pseudo_terminal tty;
    ASSERT_GE(tty.slave, 0);
    child_process child = start_child({PLATFORM_PROBE}, headless(nullptr, kept, dir.file("typed")), tty.slave);
    ASSERT_TRUE(tty.wait_until_raw(10s)) << child.err;
    // Code 0 (Ctrl+Space) can stand in no environment variable: it is kept as ".", which does
    // nothing either.
    const std::pair<std::string, std::string> typed[] = {
        {"f", "key 102\n"}, {std::string(1, '\0'), "key 0\n"}, {"p", "key 112\n"}, {"\xe9", "key 233\n"}};
    for (const auto &[key, line] : typed) {
        tty.type(key);
        ASSERT_TRUE(wait_for_output(child, line, 10s)) << child.out;
    }
    tty.type("a");
    ASSERT_TRUE(wait_for_output(child, "frames", 10s)) << child.out;
    ASSERT_TRUE(tty.wait_until_raw(10s)) << "the final key wait reads raw";
    tty.type("z");
    ASSERT_TRUE(finish_child(child, 10s));
    ASSERT_EQ(exit_code(child), 0) << child.err;

    const std::string keys = read_file_bytes(kept);
    ASSERT_EQ(static_cast<long>(keys.size()), frames_of(child.out)) << child.out;
    std::string acting;
    for (char c : keys)
        if (c != '.') acting += c;
    EXPECT_EQ(acting,
              "fp\xe9"
              "a");

    run_result replay = run_probe(headless(keys.c_str(), dir.file("replay.txt"), dir.file("replayed")));
    ASSERT_EQ(replay.exit_status, 0) << replay.err;
    EXPECT_EQ(frames_of(replay.out), frames_of(child.out));
    EXPECT_EQ(read_file_bytes(dir.file("replay.txt")), keys);
    const size_t frames = names_in(dir.file("typed")).size();
    ASSERT_EQ(names_in(dir.file("replayed")).size(), frames);
    for (const std::string &name : names_in(dir.file("typed")))
        ASSERT_EQ(read_file_bytes(dir.file("typed/" + name)), read_file_bytes(dir.file("replayed/" + name))) << name;
}

TEST(KeysOut, ALinkAtTheFileIsReplacedAndWhatItPointsAtKept) {
    temp_folder dir;
    dir.write("precious", "not keys");
    fs::create_symlink(dir.file("precious"), dir.file("keys.txt"));
    run_result run = run_probe(headless("xa", dir.file("keys.txt")));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_FALSE(fs::is_symlink(dir.file("keys.txt")));
    EXPECT_EQ(read_file_bytes(dir.file("keys.txt")), "xa");
    EXPECT_EQ(read_file_bytes(dir.file("precious")), "not keys");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"keys.txt", "precious"}));
}

// Text matching exactly text in a regular expression.
std::string literally(const std::string &text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A place the keys cannot go: said on standard error naming the file and the cause, the run goes
// on to its report, nothing is left there, and the exit status says something was lost.
TEST(KeysOut, APlaceThatCannotBeWrittenIsSaidAndFailsTheRun) {
    temp_folder dir;
    dir.write("plain", "a file");
    fs::create_directory(dir.file("folder"));
    fs::create_directory(dir.file("locked"));
    fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    // The partial a file's keys go to first, as a pattern.
    auto partial = [](const std::string &folder) { return literally(folder + "/.keys.txt.") + "[0-9]+\\.partial"; };
    struct unwritable {
        std::string file, folder;  // the file asked for, the folder its partial would be in
        std::string said;          // what the message says after the file's name, as a pattern
    };
    const unwritable cases[] = {
        {dir.file("none/keys.txt"), dir.file("none"), partial(dir.file("none")) + ": " + std::strerror(ENOENT)},
        {dir.file("plain/keys.txt"), dir.path(), partial(dir.file("plain")) + ": " + std::strerror(ENOTDIR)},
        {dir.file("folder"), dir.path(), literally(dir.file("folder")) + ": " + std::strerror(EISDIR)},
        // Root writes into any folder whatever its mode; sysfs takes no new file from anyone.
        geteuid() == 0 ? unwritable{"/sys/keys.txt", "/sys", partial("/sys") + ": [^\\n]+"}
                       : unwritable{dir.file("locked/keys.txt"), dir.file("locked"),
                                    partial(dir.file("locked")) + ": " + std::strerror(EACCES)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        run_result run = run_probe(headless("xa", c.file));
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_status, graphics_lost_status) << run.err;
        EXPECT_EQ(frames_of(run.out), 2) << "the run went on to its end";
        EXPECT_TRUE(std::regex_match(
            run.err, std::regex("TESK_KEYS_OUT: cannot keep the keys in " + literally(c.file) + ": " + c.said + "\n" +
                                "TESK_KEYS_OUT: the keys of this run were not kept in " + literally(c.file) + " \\(" +
                                c.said + "\\)\n")))
            << run.err;
        if (fs::exists(c.folder)) {
            EXPECT_FALSE(partial_in(c.folder));
        }
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "locked", "plain"}));
}

// A run ended by a signal keeps no keys: neither the file nor its partial stays.
TEST(KeysOut, ASignalThatEndsTheRunLeavesNoFile) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        temp_folder dir;
        pseudo_terminal tty;
        ASSERT_GE(tty.slave, 0);
        child_process child = start_child({PLATFORM_PROBE}, headless(nullptr, dir.file("keys.txt")), tty.slave);
        ASSERT_TRUE(wait_until(10s, [&] { return partial_in(dir.path()); })) << child.err;
        kill(child.pid, signal);
        ASSERT_TRUE(finish_child(child, 10s));
        EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == signal);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
    }
}

// In process, the keeping's own steps: a place that cannot be written is said as the display
// opens, before any frame; a file that became a folder meanwhile fails the rename at the end.
TEST(KeysOut, FailuresAreSaidWhenTheyHappen) {
    temp_folder dir;
    {
        const std::string file = dir.file("none/keys.txt");
        scoped_env out{"TESK_KEYS_OUT", file.c_str()};
        const std::string cause = dir.file("none/.keys.txt.") + std::to_string(getpid()) +
                                  ".partial: " + std::strerror(ENOENT);
        testing::internal::CaptureStderr();
        keys_out_start();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "TESK_KEYS_OUT: cannot keep the keys in " + file + ": " + cause + "\n");
        keys_out_key('f');
        testing::internal::CaptureStderr();
        keys_out_stop();
        EXPECT_TRUE(keys_out_report_loss());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "TESK_KEYS_OUT: the keys of this run were not kept in " + file + " (" + cause + ")\n");
    }
    {
        const std::string file = dir.file("keys.txt");
        scoped_env out{"TESK_KEYS_OUT", file.c_str()};
        keys_out_start();
        EXPECT_TRUE(partial_in(dir.path()));
        keys_out_key('f');
        keys_out_key(-1);
        fs::create_directories(file + "/inside");
        testing::internal::CaptureStderr();
        keys_out_stop();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "TESK_KEYS_OUT: cannot keep the keys in " + file + ": " + file + ": " + std::strerror(EISDIR) + "\n");
        EXPECT_FALSE(partial_in(dir.path()));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(keys_out_report_loss());
        testing::internal::GetCapturedStderr();
    }
    {
        scoped_env out{"TESK_KEYS_OUT", nullptr};
        keys_out_start();
        keys_out_stop();
        EXPECT_FALSE(keys_out_report_loss()) << "nothing asked, nothing lost";
    }
}

}  // namespace
