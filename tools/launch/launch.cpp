// The programs found beside the tool, the stop signals caught, private folders.
#include "launch.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

volatile std::sig_atomic_t stop_signal = 0;

namespace {

void on_stop(int signal) { stop_signal = signal; }

}  // namespace

std::string own_folder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "." : self.parent_path().string();
}

bool find_program(const std::string &name, const std::string &bin, std::string &path, std::string &why) {
    path = (bin.empty() ? own_folder() : bin) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return true;
    why = path + ": no such program here" +
          std::string(bin.empty() ? " (beside this tool; --bin DIR names another folder)" : "");
    return false;
}

void catch_stop_signals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = on_stop;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

private_folder::~private_folder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool private_folder::make(const std::string &prefix, std::string &why) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        why = pattern + ": cannot make a temporary folder (" + std::strerror(errno) + ")";
        return false;
    }
    path_ = name.data();
    return true;
}
