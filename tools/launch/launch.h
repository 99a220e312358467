// What tesk-record, tesk-compare and tesk-scene view share to start the programs: each found
// beside the tool, the stop signals caught so the tool can end or pass them on to its children,
// children that never outlive the tool, and private folders that go away on every way out.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

// The folder the running tool's executable is in, where the programs are built and installed.
std::string own_folder();

// The program's executable: in folder bin, or beside the tool when bin is empty. False, with why
// naming the path, when it is not there. The path is absolute (a relative bin is taken from the
// folder the tool was started in), so that a child can run it after entering its scene folder.
bool find_program(const std::string &name, const std::string &bin, std::string &path, std::string &why);

// The signal (SIGINT, SIGTERM, SIGHUP or SIGPIPE) that asked the tool to stop, or 0. Set by the
// handlers that catch_stop_signals installs; the tool then ends its children, cleans up and exits
// with 128 + the signal. With SIGPIPE caught, a write to a reader that went away fails with EPIPE
// and sets it too, so a closed pipe ends the tool as Ctrl+C does.
extern volatile std::sig_atomic_t stop_signal;
// First thing in every tool, before it opens anything: descriptors 0, 1 and 2 that are closed
// are opened on /dev/null, so that no file the tool opens takes one of them (and its messages,
// written to 2, go into no output of the tool's), yet reading or writing them fails as on a
// closed descriptor; and SIGCHLD goes back to its default action,
// so that the children's exit statuses can be waited for even where the tool was started with it
// ignored.
void begin_tool();

// Catches the stop signals, but one the tool was started with ignored (nohup's SIGHUP, a
// background job's SIGINT) stays ignored, for the tool and for the programs it starts.
void catch_stop_signals();

// In a child just forked, before it runs a program or reads for the tool: the stop signals as
// the tool found them (those it catches back to their default action, ignored ones ignored).
void restore_program_signals();

// In a child just forked from parent, before it runs a program: restore_program_signals, and death_signal sent to it
// when the parent ends, however it ends (SIGKILL too). If the parent ended already, before the child asked, the child
// ends at once.
void prepare_program_child(pid_t parent, int death_signal);

// A folder of our own under $TMPDIR (or /tmp), made with mkdtemp and removed with all it holds
// when the value goes, and also when the tool is killed outright: a small process of its own,
// started by make, removes it once the tool and every process that holds the folder's keep
// descriptor (programs started in it, readers forked meanwhile) have ended. Its path is
// absolute: a relative TMPDIR is taken from the folder the tool was started in.
class private_folder {
public:
    private_folder() = default;
    ~private_folder();
    private_folder(const private_folder &) = delete;
    private_folder &operator=(const private_folder &) = delete;

    bool make(const std::string &prefix, std::string &why);
    const std::string &path() const { return path_; }

    // In a child just forked, before it runs a program that uses the folder: the program keeps
    // the folder's keep descriptor, so that the folder outlives it whatever becomes of the tool.
    void hold_across_exec() const;

private:
    std::string path_;
    int keep_fd_ = -1;  // the writing end of the pipe whose end the remover waits for
};
