// The programs found beside the tool, the stop signals caught, children tied to the tool, private folders.
#include "launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

volatile std::sig_atomic_t stop_signal = 0;

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void on_stop(int signal) {
    // The first signal is the one the exit status reports.
    if (!stop_signal) stop_signal = signal;
}

// Starts the process that removes folder once every holder of keep_fd (set here: the writing end
// of a pipe, the remover holding the reading end) has closed it, that is has ended. Without it
// (no pipe, no process to be had) the folder is removed as before, only when the tool ends by
// itself.
void start_remover(const std::string &folder, int &keep_fd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    // Started through a child that ends at once, so that it is none of the tool's children: a
    // tool that waits for its children, or a look at them, never meets it.
    const pid_t starter = fork();
    if (starter > 0) {
        int status = 0;
        while (waitpid(starter, &status, 0) < 0 && errno == EINTR) {
        }
        close(ends[0]);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            keep_fd = ends[1];
        else
            close(ends[1]);
        return;
    }
    if (starter < 0) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    if (const pid_t remover = fork(); remover != 0) _exit(remover > 0 ? 0 : 1);
    // Signals to the job (Ctrl+C, a kill of the group, a hang-up, Ctrl+Z) are for the others: it
    // must outlast them to do its work.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) signal(s, SIG_IGN);
    // Nothing of the tool's held open: a reader of its output, of a pipe it was given, sees the
    // end when the tool ends.
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; fd++)
        if (null >= 0 && null != fd) dup2(null, fd);
    if (ends[0] > 3) close_range(3, ends[0] - 1, 0);
    close_range(ends[0] + 1, ~0u, 0);
    char byte;
    while (read(ends[0], &byte, 1) != 0 && errno == EINTR) {
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    _exit(0);
}

// path taken from the current folder when relative; as it is when that cannot be known.
std::string absolute(const std::string &path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

}  // namespace

std::string own_folder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "." : self.parent_path().string();
}

bool find_program(const std::string &name, const std::string &bin, std::string &path, std::string &why) {
    path = (bin.empty() ? own_folder() : bin) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) {
        path = absolute(path);
        return true;
    }
    why = path + ": no such program here" +
          std::string(bin.empty() ? " (beside this tool; --bin DIR names another folder)" : "");
    return false;
}

void begin_tool() {
    // Taken in order, the lowest closed first: open gives each the lowest free number, its own.
    // Open the other way round (standard input for writing only, the others for reading only),
    // so that the tool still meets a closed descriptor there: a help or a result written to a
    // closed standard output fails as it did, and is said to.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) < 0) break;
    signal(SIGCHLD, SIG_DFL);
}

void catch_stop_signals() {
    for (int s : stop_signals) {
        struct sigaction action {
        }, before{};
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

void restore_program_signals() {
    // An ignored one was so when the tool started, and is kept so.
    for (int s : stop_signals) {
        struct sigaction now {};
        if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == on_stop) signal(s, SIG_DFL);
    }
}

void prepare_program_child(pid_t parent, int death_signal) {
    restore_program_signals();
    // The death signal is asked for after the fork; a parent that ended before is seen in
    // getppid, which then names another process.
    if (prctl(PR_SET_PDEATHSIG, death_signal) != 0 || getppid() != parent) _exit(127);
}

private_folder::~private_folder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    // Only now: the remover must find the folder gone, never a folder still in use.
    if (keep_fd_ >= 0) close(keep_fd_);
}

void private_folder::hold_across_exec() const {
    if (keep_fd_ >= 0) fcntl(keep_fd_, F_SETFD, 0);
}

bool private_folder::make(const std::string &prefix, std::string &why) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = absolute(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        why = pattern + ": cannot make a temporary folder (" + std::strerror(errno) + ")";
        return false;
    }
    path_ = name.data();
    start_remover(path_, keep_fd_);
    return true;
}
