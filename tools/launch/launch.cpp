// The programs found beside the tool, the stop signals caught, children tied to the tool, private folders.
#include "launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

volatile std::sig_atomic_t stop_signal = 0;

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// Which of them were ignored when the tool started, and so are not caught.
bool ignored_at_start[std::size(stop_signals)];

void on_stop(int signal) {
    // The first signal is the one the exit status reports.
    if (!stop_signal) stop_signal = signal;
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

void catch_stop_signals() {
    for (size_t i = 0; i < std::size(stop_signals); i++) {
        struct sigaction action {
        }, before{};
        if (sigaction(stop_signals[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            ignored_at_start[i] = true;
            continue;
        }
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        sigaction(stop_signals[i], &action, nullptr);
    }
    signal(SIGCHLD, SIG_DFL);
}

void restore_program_signals() {
    for (size_t i = 0; i < std::size(stop_signals); i++)
        signal(stop_signals[i], ignored_at_start[i] ? SIG_IGN : SIG_DFL);
}

void open_standard_descriptors() {
    // Taken in order, the lowest closed first: open gives each the lowest free number, its own.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) < 0) return;
}

void prepare_program_child(pid_t parent, int death_signal) {
    restore_program_signals();
    // The death signal is asked for after the fork; a parent that ended before is seen in
    // getppid, which then names another process.
    if (prctl(PR_SET_PDEATHSIG, death_signal) != 0 || getppid() != parent) _exit(127);
}

int end_program(pid_t pid, int grace_ms) {
    int status = 0;
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return status;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

private_folder::~private_folder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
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
    return true;
}
