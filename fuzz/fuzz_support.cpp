// Fatal errors as exceptions, and the fuzz targets' working folder.
#include "fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common.h"

// The fuzz builds' own error(): the readers stop here as they would end the process.
void error(const char *p) { throw fatal_stop{p}; }

namespace {

int start_folder = -1, work_folder = -1;
std::string work_path;

[[noreturn]] void give_up(const char *what) {
    std::fprintf(stderr, "fuzz set-up: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

// A process of its own removes the working folder once this one has ended: it waits for the end
// of a pipe only this process writes to, which comes however this process ends (a crash, a
// finding, a signal). It leaves the terminal's process group, so that an interrupt typed there
// does not end it first.
void remove_folder_at_end(const std::string &path) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) give_up("pipe");
    pid_t pid = fork();
    if (pid < 0) give_up("fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here on: this is the copy of a running process.
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        close(ends[1]);
        if (ends[0] > 3) close_range(3, static_cast<unsigned>(ends[0]) - 1, 0);
        close_range(static_cast<unsigned>(ends[0]) + 1, ~0u, 0);
        for (;;) {
            char byte;
            ssize_t n = read(ends[0], &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        const char *argv[] = {"rm", "-rf", "--", path.c_str(), nullptr};
        execv("/bin/rm", const_cast<char *const *>(argv));
        _exit(127);
    }
    close(ends[0]);  // the write end stays open, unseen by programs started from here
}

// Relative to the folder the run started in, whatever the current folder is when it is used.
std::string absolute(const char *path) {
    return path[0] == '/' ? path : (std::filesystem::current_path() / path).string();
}

}  // namespace

// Run once before libFuzzer reads its options: makes the working folder, silences the readers'
// messages on standard output, and turns the places where findings are written into absolute
// paths, since a crash is written while the target is in its working folder.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static std::vector<std::string> args;
    static std::vector<char *> pointers;
    bool prefix_given = false;
    for (int i = 0; i < *argc; i++) {
        std::string a = (*argv)[i];
        for (const char *flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            size_t n = std::strlen(flag);
            if (a.compare(0, n, flag) == 0 && a.size() > n) {
                a = flag + absolute(a.c_str() + n);
                prefix_given = true;
            }
        }
        args.push_back(a);
    }
    if (!prefix_given) args.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
    for (std::string &a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();

    work_path = (std::filesystem::temp_directory_path() / "tesk-fuzz-XXXXXX").string();
    if (!mkdtemp(work_path.data())) give_up("mkdtemp");
    remove_folder_at_end(work_path);
    start_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    work_folder = open(work_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_folder < 0 || work_folder < 0) give_up("open a folder");
    if (!std::freopen("/dev/null", "w", stdout)) give_up("/dev/null");
    return 0;
}

in_work_folder::in_work_folder() {
    if (fchdir(work_folder) != 0) give_up("enter the working folder");
}

in_work_folder::~in_work_folder() {
    if (fchdir(start_folder) != 0) give_up("leave the working folder");
}

void write_input(const std::string &name, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

int lowest_free_descriptor() {
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) std::abort();
    close(fd);
    return fd;
}

void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}
