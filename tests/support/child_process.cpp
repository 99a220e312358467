// Child processes for the tests: spawn with a changed environment, collect output, time out.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>

// Runs a program with its stdout and stderr on two pipes, gathers what it writes and records how
// it ended. start_child spawns it and hands back the pipes' read ends; wait_for_output and
// finish_child then loop over short polls that append to out and err and set a descriptor to -1
// once its pipe ends. The wait status is stored when a poll of the process finds it gone, so
// exit_code gives -1 until finish_child or child_running has seen the end.
extern char **environ;

namespace {

using clock_type = std::chrono::steady_clock;

// An empty value in changes removes the variable, so a child cannot be given one that is set but
// empty.
std::vector<std::string> changed_environment(const std::map<std::string, std::string> &changes) {
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; e++) {
        const char *eq = std::strchr(*e, '=');
        if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto &[name, value] : changes) {
        if (value.empty())
            vars.erase(name);
        else
            vars[name] = value;
    }
    std::vector<std::string> out;
    for (const auto &[name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into the strings themselves, so the vector must outlive them unchanged; the
// closing null is the end mark that argv and environ need.
std::vector<char *> c_strings(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads whatever the child's pipes hold, waiting at most wait_ms for something to arrive.
// Closes a pipe at its end of file.
void collect(child_process &child, int wait_ms) {
    // poll skips a negative descriptor and leaves its revents 0, so a pipe already closed can stay
    // in the array.
    pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
    if (poll(fds, 2, wait_ms) <= 0) return;
    int *ends[2] = {&child.out_fd, &child.err_fd};
    std::string *texts[2] = {&child.out, &child.err};
    for (int i = 0; i < 2; i++) {
        // A pipe whose writer has gone may report POLLHUP without POLLIN; it still has to be read
        // to reach its end of file.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            texts[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // An interrupted read leaves the pipe open for the next round; any other error counts
            // as its end, so the callers' loops do not wait on it further.
            close(fds[i].fd);
            *ends[i] = -1;
        }
    }
}

// True once the child is gone, or if none was started. A pid is not waited for again after it is
// reaped, since the system may reuse it.
bool reap(child_process &child, bool block) {
    if (child.exited || child.pid < 0) return true;
    int status;
    pid_t r = waitpid(child.pid, &status, block ? 0 : WNOHANG);
    if (r == child.pid) {
        child.exited = true;
        child.status = status;
    }
    return child.exited;
}

// Capped at 50 ms so that finish_child looks at the process regularly even while the pipes are
// silent: 1200 ms left gives 50, 30 gives 30, a past deadline 0.
int remaining_ms(clock_type::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 50)) : 0;
}

}  // namespace

// Swapping leaves this object's former child and pipes to other, whose destructor kills and closes
// them.
child_process &child_process::operator=(child_process &&other) noexcept {
    std::swap(pid, other.pid);
    std::swap(out_fd, other.out_fd);
    std::swap(err_fd, other.err_fd);
    std::swap(out, other.out);
    std::swap(err, other.err);
    std::swap(exited, other.exited);
    std::swap(status, other.status);
    return *this;
}

child_process::~child_process() {
    if (pid > 0 && !exited) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
}

child_process start_child(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                          int stdin_fd, const std::string &cwd, bool own_group) {
    child_process child;
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps these descriptors out of the new program; the copies that dup2 makes as
    // 0, 1 and 2 do not carry the flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return child;
    }
    int null_fd = -1;
    if (stdin_fd < 0) stdin_fd = null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    // A runner started in the background ignores SIGINT, and children would inherit that.
    // SIGXFSZ is the exception: a test that stands a file-size limit in for a full disk ignores
    // it, so that the child's writes fail with EFBIG instead of killing it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigdelset(&all, SIGXFSZ);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0 means a new group numbered by the child's own pid; it takes effect only with the
    // SETPGROUP flag below.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                             (own_group ? POSIX_SPAWN_SETPGROUP : 0)));

    // Named copies, because the pointer arrays refer to their characters until the spawn returns.
    std::vector<std::string> args = argv, vars = changed_environment(env);
    std::vector<char *> c_args = c_strings(args), c_vars = c_strings(vars);
    int rc = posix_spawnp(&child.pid, c_args[0], &actions, &attributes, c_args.data(), c_vars.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent held a write end, the read end would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (null_fd >= 0) close(null_fd);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
        close(out_pipe[0]);
        close(err_pipe[0]);
        child.pid = -1;
        return child;
    }
    child.out_fd = out_pipe[0];
    child.err_fd = err_pipe[0];
    return child;
}

// Searches all output so far, so text printed before the call matches at once. Stderr is drained
// too, which keeps the child from blocking on a full pipe.
bool wait_for_output(child_process &child, const std::string &text, std::chrono::milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    for (;;) {
        if (child.out.find(text) != std::string::npos) return true;
        if (child.out_fd < 0 || clock_type::now() >= deadline) return false;
        collect(child, remaining_ms(deadline));
    }
}

// True only if the child exited and both pipes ended in time; a descendant still holding a write
// end therefore counts as not finished.
bool finish_child(child_process &child, std::chrono::milliseconds timeout) {
    if (child.pid < 0) return false;
    auto deadline = clock_type::now() + timeout;
    bool ended = false;
    for (;;) {
        if (reap(child, false) && child.out_fd < 0 && child.err_fd < 0) {
            ended = true;
            break;
        }
        if (clock_type::now() >= deadline) break;
        if (child.out_fd >= 0 || child.err_fd >= 0)
            collect(child, remaining_ms(deadline));
        else
            usleep(10000);
    }
    if (!ended) {
        kill(child.pid, SIGKILL);
        reap(child, true);
        // Picks up what was still in the pipes, in a bounded number of rounds because a surviving
        // descendant may keep them open.
        for (int i = 0; i < 10 && (child.out_fd >= 0 || child.err_fd >= 0); i++) collect(child, 10);
    }
    if (child.out_fd >= 0) close(child.out_fd);
    if (child.err_fd >= 0) close(child.err_fd);
    child.out_fd = child.err_fd = -1;
    return ended;
}

bool child_running(child_process &child) { return !reap(child, false); }

// -1 also stands for a child ended by a signal.
int exit_code(const child_process &child) {
    return child.exited && WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
}

char process_state(pid_t pid) {
    std::string stat;
    if (std::FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char line[512] = {};
        if (std::fgets(line, sizeof line, f)) stat = line;
        std::fclose(f);
    }
    // The name in parentheses may hold anything, parentheses too: the state follows the last one.
    const size_t close = stat.rfind(')');
    // For "7 (a) b) S 1" the last parenthesis is the one after b, and the state S stands two
    // characters on.
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}
