// Files written whole (platform/whole_file.h): the temporary beside its file, the rename that
// replaces only when asked and its fallback where the file system refuses the no-replace rename,
// and no temporary left however the writing ends.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "program_run.h"
#include "temp_folder.h"
#include "whole_file.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool temporary_in(const std::string &folder) {
    for (const std::string &name : names_in(folder))
        if (name.ends_with(".partial")) return true;
    return false;
}

bool write_text(int fd, const std::string &text) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// From now on renameat2 fails with error before it looks at its paths, as on a file system
// without the no-replace rename: a seccomp filter, for good, so only in a child. True when the
// filter is in force.
bool refuse_no_replace_rename(int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    // glibc gives EINVAL for ENOSYS, as where the kernel lacks the call.
    return renameat2(AT_FDCWD, "", AT_FDCWD, "", RENAME_NOREPLACE) != 0 && (errno == error || errno == EINVAL);
}

// What can stand at a file's name: made in f under name, beside "outside", a file of the user's.
struct standing {
    const char *what;
    void (*make)(const temp_folder &f, const std::string &name);
};
const standing at_the_name[] = {
    {"a file", [](const temp_folder &f, const std::string &name) { f.write(name, "mine"); }},
    {"a link to a file",
     [](const temp_folder &f, const std::string &name) {
         ASSERT_EQ(symlink(f.file("outside").c_str(), f.file(name).c_str()), 0);
     }},
    {"a link to nowhere",
     [](const temp_folder &f, const std::string &name) {
         ASSERT_EQ(symlink(f.file("not-there").c_str(), f.file(name).c_str()), 0);
     }},
    {"a hard link",
     [](const temp_folder &f, const std::string &name) {
         ASSERT_EQ(link(f.file("outside").c_str(), f.file(name).c_str()), 0);
     }},
    {"an empty folder",
     [](const temp_folder &f, const std::string &name) { ASSERT_EQ(mkdir(f.file(name).c_str(), 0777), 0); }},
};

// What is at path, to tell whether anything changed: its type, its bytes or link target, and
// what the user's file holds.
std::string state_of(const temp_folder &f, const std::string &path) {
    struct stat st;
    std::string state;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) state = "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) state = "folder";
    if (S_ISREG(st.st_mode)) state = "file " + read_file_bytes(path);
    if (lstat(f.file("not-there").c_str(), &st) == 0) state += ", and not-there made";
    return state + ", outside " + read_file_bytes(f.file("outside"));
}

// In a child: with the no-replace rename refused by error (0: not refused), a file or a folder
// is put under a free name, and under each name where something stands it is not: EEXIST, and
// nothing there changes. The count of faults, each said on standard error.
int no_replace_faults(int error) {
    int faults = 0;
    auto fault = [&](const std::string &what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        faults++;
    };
    if (error != 0 && !refuse_no_replace_rename(error)) {
        fault("the no-replace rename could not be refused");
        return faults;
    }
    for (bool folder : {false, true}) {
        const std::string kind = folder ? "folder: " : "file: ";
        temp_folder f;
        f.write("outside", "the user's");
        whole_file w;
        if (int e = folder ? w.create_folder(f.file("new")) : w.create_file(f.file("new"))) {
            fault(kind + "cannot be made: " + std::strerror(e));
            continue;
        }
        if (!folder && !write_text(w.fd(), "ours")) fault(kind + "cannot be written");
        if (int e = w.put(f.file("new"), false)) fault(kind + "not put under a free name: " + std::strerror(e));
        const std::string expected = folder ? "folder" : "file ours";
        if (state_of(f, f.file("new")).rfind(expected + ",", 0) != 0)
            fault(kind + "put as " + state_of(f, f.file("new")));
        if (temporary_in(f.path())) fault(kind + "a temporary stayed after the put");

        for (const standing &s : at_the_name) {
            const std::string name = std::string("taken-") + (folder ? "f-" : "") + std::to_string(&s - at_the_name);
            s.make(f, name);
            const std::string before = state_of(f, f.file(name));
            whole_file there;
            if (int e = folder ? there.create_folder(f.file(name)) : there.create_file(f.file(name))) {
                fault(kind + s.what + ": cannot be made: " + std::strerror(e));
                continue;
            }
            if (!folder && !write_text(there.fd(), "ours")) fault(kind + s.what + ": cannot be written");
            int e = there.put(f.file(name), false);
            if (e != EEXIST) fault(kind + s.what + ": put gave " + (e == 0 ? "success" : std::strerror(e)));
            if (state_of(f, f.file(name)) != before) fault(kind + s.what + ": became " + state_of(f, f.file(name)));
            if (!fs::exists(there.temporary())) fault(kind + s.what + ": the temporary went with the failed put");
            there.discard();
            if (temporary_in(f.path())) fault(kind + s.what + ": a temporary stayed after the discard");
        }
    }
    return faults;
}

TEST(WholeFile, WithoutReplaceNothingAtTheNameIsTouchedEvenWhereTheFileSystemRefusesTheNoReplaceRename) {
    for (int refused : {0, EINVAL, ENOSYS}) {
        SCOPED_TRACE(refused == 0 ? "renameat2 works" : std::string("renameat2 refused: ") + std::strerror(refused));
        EXPECT_EXIT(std::_Exit(no_replace_faults(refused) == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
    }
}

// Replacing, as the capture and the keys file do: whatever stands at the name goes, and nothing
// is written through it. A link's target and a hard link's other name keep their bytes.
TEST(WholeFile, ReplacingTakesThePlaceOfWhatIsThereAndWritesThroughNothing) {
    temp_folder f;
    f.write("outside", "the user's");
    for (const standing &s : at_the_name) {
        SCOPED_TRACE(s.what);
        const std::string name = "taken-" + std::to_string(&s - at_the_name);
        s.make(f, name);
        whole_file w;
        ASSERT_EQ(w.create_file(f.file(name)), 0);
        ASSERT_TRUE(write_text(w.fd(), "ours"));
        const int e = w.put(f.file(name), true);
        if (std::string(s.what) == "an empty folder") {
            // A file never takes a folder's place: the folder stays, and so does the temporary.
            EXPECT_EQ(e, EISDIR);
            EXPECT_EQ(state_of(f, f.file(name)), "folder, outside the user's");
            EXPECT_TRUE(fs::exists(w.temporary()));
            continue;
        }
        EXPECT_EQ(e, 0) << std::strerror(e);
        EXPECT_EQ(state_of(f, f.file(name)), "file ours, outside the user's");
    }
    EXPECT_EQ(names_in(f.path()).size(), std::size(at_the_name) + 1) << "a temporary stayed";
}

TEST(WholeFile, TheTemporaryIsBesideTheFileAndNeverAnotherFileThere) {
    temp_folder f;
    const std::string pid = std::to_string(getpid());
    whole_file w;
    ASSERT_EQ(w.create_file(f.file("keys.txt")), 0);
    EXPECT_EQ(w.temporary(), f.file(".keys.txt." + pid + ".partial"));

    // A temporary of that name left by an earlier run of the same number: another name is taken,
    // and the file there is not ours to write or remove.
    whole_file second;
    ASSERT_EQ(second.create_file(f.file("keys.txt")), 0);
    EXPECT_NE(second.temporary(), w.temporary());
    EXPECT_EQ(second.temporary().rfind(f.file(".keys.txt." + pid + "."), 0), 0u) << second.temporary();
    ASSERT_TRUE(write_text(second.fd(), "second"));
    EXPECT_EQ(second.put(f.file("keys.txt"), false), 0);
    EXPECT_TRUE(fs::exists(w.temporary()));
    w.discard();
    EXPECT_EQ(names_in(f.path()), std::set<std::string>{"keys.txt"});
    EXPECT_EQ(read_file_bytes(f.file("keys.txt")), "second");

    // A name as long as a file system allows still gets a temporary beside it.
    const std::string longest(NAME_MAX, 'n');
    whole_file longer;
    ASSERT_EQ(longer.create_file(f.file(longest)), 0);
    EXPECT_LE(fs::path(longer.temporary()).filename().string().size(), size_t{NAME_MAX});
    EXPECT_EQ(longer.put(f.file(longest), false), 0);
    EXPECT_TRUE(fs::exists(f.file(longest)));

    // Where nothing can be made, the cause, and the name tried, for the message.
    whole_file nowhere;
    EXPECT_EQ(nowhere.create_file(f.file("none/keys.txt")), ENOENT);
    EXPECT_EQ(nowhere.temporary(), f.file("none/.keys.txt." + pid + ".partial"));
    EXPECT_EQ(nowhere.put(f.file("none/keys.txt"), true), ENOENT);
}

// Taking back a file put without replacing (one of several that appear together or not at
// all): what it put goes, and only that, never a file that took its name since.
TEST(WholeFile, TakingBackRemovesOnlyWhatWasPut) {
    temp_folder f;
    struct {
        const char *what;
        bool replace;
        bool replaced_since;
        std::set<std::string> left;
    } cases[] = {
        {"put without replacing", false, false, {"outside"}},
        {"put without replacing, and replaced since", false, true, {"outside", "out"}},
        {"put over what was there", true, false, {"outside", "out"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        f.write("outside", "the user's");
        whole_file w;
        ASSERT_EQ(w.create_file(f.file("out")), 0);
        ASSERT_EQ(w.put(f.file("out"), c.replace), 0);
        if (c.replaced_since) {
            f.write("theirs", "theirs");
            ASSERT_EQ(std::rename(f.file("theirs").c_str(), f.file("out").c_str()), 0);
        }
        w.take_back();
        EXPECT_EQ(names_in(f.path()), c.left);
        if (c.replaced_since) {
            EXPECT_EQ(read_file_bytes(f.file("out")), "theirs");
        }
        fs::remove(f.file("out"));
    }
}

// How a child writing a temporary ends.
enum class ending { failed_write, exit, signal, ignored_signal_then_signal, forked_child_exits };

struct end_case {
    const char *what;
    ending how;
    int signal;   // the signal sent, for the endings by a signal
    bool folder;  // a folder's temporary rather than a file's
};

// In the child: makes the temporary of folder/out, says so through ready, then ends as c says.
// Exit status 0 when it ended by itself as it should.
[[noreturn]] void write_and_end(const end_case &c, const std::string &folder, int ready, int hold) {
    rlimit no_core{};
    setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would leave a core in the test's folder
    // None of the signals held back or ignored, whatever the test runner had; the handlers an
    // earlier test of this process left stay.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction now {};
        if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) signal(s, SIG_DFL);
    }
    if (c.how == ending::ignored_signal_then_signal) signal(SIGHUP, SIG_IGN);
    whole_file w;
    const std::string path = folder + "/out";
    if ((c.folder ? w.create_folder(path) : w.create_file(path)) != 0) _exit(2);
    if (!c.folder && !write_text(w.fd(), "begun")) _exit(2);
    if (c.how == ending::failed_write) {
        // A disk that fills up mid-file, stood in for by a limit on a file's size (with its
        // signal ignored, a write past it fails as on a full disk): the file is never put.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000;
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        const std::string rest(4000, 'x');
        if (write(w.fd(), rest.data(), rest.size()) == static_cast<ssize_t>(rest.size())) _exit(3);
        w.discard();
        _exit(0);
    }
    if (c.how == ending::forked_child_exits) {
        // A child forked meanwhile (a program started) that ends through exit removes nothing of
        // ours: the temporary is still there to be put.
        pid_t grandchild = fork();
        if (grandchild == 0) std::exit(0);
        int status = 0;
        if (grandchild < 0 || waitpid(grandchild, &status, 0) != grandchild || !fs::exists(w.temporary())) _exit(4);
        _exit(w.put(path, false) == 0 ? 0 : 5);
    }
    if (c.how == ending::exit) std::exit(0);  // w is never destroyed: exit alone must remove it
    char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(2);
    // The test's signal comes meanwhile; the end of file that follows it is never read then.
    ssize_t got = read(hold, &byte, 1);
    _exit(got == 0 ? 6 : 7);
}

TEST(WholeFile, NoTemporaryStaysHoweverTheWritingEnds) {
    const end_case cases[] = {
        {"a write that fails on a full disk", ending::failed_write, 0, false},
        {"exit", ending::exit, 0, false},
        {"SIGINT", ending::signal, SIGINT, false},
        {"SIGTERM", ending::signal, SIGTERM, false},
        {"SIGHUP", ending::signal, SIGHUP, false},
        {"SIGQUIT", ending::signal, SIGQUIT, false},
        {"SIGPIPE", ending::signal, SIGPIPE, false},
        {"SIGTERM while a folder is made", ending::signal, SIGTERM, true},
        {"SIGHUP ignored before, then SIGTERM", ending::ignored_signal_then_signal, SIGTERM, false},
        {"a child forked meanwhile ends by exit", ending::forked_child_exits, 0, false},
    };
    for (const end_case &c : cases) {
        SCOPED_TRACE(c.what);
        temp_folder f;
        int ready[2], hold[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(hold), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            close(hold[1]);
            write_and_end(c, f.path(), ready[1], hold[0]);
        }
        close(ready[1]);
        close(hold[0]);
        const bool by_signal = c.how == ending::signal || c.how == ending::ignored_signal_then_signal;
        if (by_signal) {
            char byte;
            ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child ended before its temporary was made";
            EXPECT_TRUE(temporary_in(f.path()));
            if (c.how == ending::ignored_signal_then_signal) kill(child, SIGHUP);
            kill(child, c.signal);
        }
        // Pending before the child runs on, the signal acts before it could read the end of
        // file; a child that outlives it reads it and ends.
        close(hold[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(ready[0]);
        if (by_signal)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::set<std::string> placed{"out"};
        EXPECT_EQ(names_in(f.path()), c.how == ending::forked_child_exits ? placed : std::set<std::string>{});
    }
}

}  // namespace
