// What tesk-record, tesk-compare and tesk-scene view share to start the programs: each found
// beside the tool, the stop signals caught so the tool can end or pass them on to its children,
// and private folders that go away on every way out.
#pragma once

#include <csignal>
#include <string>

// The folder the running tool's executable is in, where the programs are built and installed.
std::string own_folder();

// The program's executable: in folder bin, or beside the tool when bin is empty. False, with why
// naming the path, when it is not there.
bool find_program(const std::string &name, const std::string &bin, std::string &path, std::string &why);

// The signal (SIGINT, SIGTERM or SIGHUP) that asked the tool to stop, or 0. Set by the handlers
// that catch_stop_signals installs; the tool then ends its children, cleans up and exits with
// 128 + the signal.
extern volatile std::sig_atomic_t stop_signal;
void catch_stop_signals();

// A folder of our own under $TMPDIR (or /tmp), made with mkdtemp and removed with all it holds
// when the value goes.
class private_folder {
public:
    private_folder() = default;
    ~private_folder();
    private_folder(const private_folder &) = delete;
    private_folder &operator=(const private_folder &) = delete;

    bool make(const std::string &prefix, std::string &why);
    const std::string &path() const { return path_; }

private:
    std::string path_;
};
