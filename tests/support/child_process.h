// A program run as a child process that a test talks to while it runs: its standard input (a
// terminal, say), its output collected as it comes, a deadline after which it is killed. For a
// run from start to end, run_in of the test support does it.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A started child. One that is still running when the value is destroyed (a test that failed
// half-way) is killed, so no test leaves a window or a server behind.
struct child_process {
    child_process() = default;
    child_process(child_process &&other) noexcept { *this = std::move(other); }
    child_process &operator=(child_process &&other) noexcept;
    ~child_process();

    pid_t pid = -1;
    int out_fd = -1;  // read end of the child's standard output
    int err_fd = -1;  // read end of its standard error
    std::string out;  // what it has printed so far
    std::string err;
    bool exited = false;
    int status = 0;  // as from waitpid, once exited
};

// Starts argv[0] (looked up in PATH when it has no slash) with the test's environment plus env
// (an empty value removes the variable, as for run_in) and stdin_fd as standard input (-1: /dev/null), every signal at
// its default action and none blocked, whatever the test runner had. The working directory is cwd when it is not empty.
// With own_group the child leads a process group of its own, as a shell's job does, so that a
// signal sent to the group (-pid) reaches it and whatever it starts.
// Fails the calling test and returns a child with pid -1 when it cannot start.
child_process start_child(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                          int stdin_fd = -1, const std::string &cwd = "", bool own_group = false);

// Collects output until text appears on standard output, the child ends, or timeout passes.
// True when the text appeared.
bool wait_for_output(child_process &child, const std::string &text, std::chrono::milliseconds timeout);

// Waits up to timeout for the child to end, collecting its output; kills it (SIGKILL) when the
// time is up. True when it ended by itself.
bool finish_child(child_process &child, std::chrono::milliseconds timeout);

// True while the child has not ended; never waits.
bool child_running(child_process &child);

// The exit status of a child that ended by itself, or -1 when a signal ended it.
int exit_code(const child_process &child);

// The state letter of any process as /proc shows it ('R' running, 'S' sleeping, 'T' stopped,
// 'Z' ended and not reaped); '?' when there is no such process.
char process_state(pid_t pid);
