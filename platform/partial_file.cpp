// Files written under a hidden name and renamed when whole, and their removal at a fatal signal.
#include "partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "terminal_input.h"

namespace {

// What the handler removes. Filled before the handler can see a new entry, then counted.
removable_file *watched[4];
volatile sig_atomic_t watched_count = 0;

// Async-signal-safe.
void remove_watched() {
    for (sig_atomic_t i = 0; i < watched_count; i++) {
        if (!watched[i]->present) continue;
        unlink(watched[i]->path);
        watched[i]->present = 0;
    }
}

// The signals that end the process, after which no file of ours may stay; what they did before.
constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
struct sigaction previous_actions[std::size(cleaned_signals)];
bool handlers_installed = false;

void on_signal(int signal) {
    int saved_errno = errno;
    remove_watched();
    for (size_t i = 0; i < std::size(cleaned_signals); i++)
        if (cleaned_signals[i] == signal) pass_signal_on(signal, previous_actions[i]);
    errno = saved_errno;
}

}  // namespace

void remove_at_exit(removable_file &file) {
    for (sig_atomic_t i = 0; i < watched_count; i++)
        if (watched[i] == &file) return;
    // A new kind of file of ours: make the table larger.
    if (watched_count == static_cast<sig_atomic_t>(std::size(watched))) std::abort();
    watched[watched_count] = &file;
    watched_count = watched_count + 1;
    if (handlers_installed) return;
    handlers_installed = true;
    std::atexit(remove_watched);
    catch_signals(cleaned_signals, previous_actions, on_signal);
}

bool keep_path(removable_file &file, const std::string &path) {
    if (path.size() >= sizeof file.path) return false;
    std::memcpy(file.path, path.c_str(), path.size() + 1);
    return true;
}

std::string partial_name(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + base + "." + std::to_string(getpid()) + ".partial";
}

int create_partial(removable_file &file, const std::string &partial, std::string &why) {
    if (!keep_path(file, partial)) {
        why = partial + ": " + std::strerror(ENAMETOOLONG);
        return -1;
    }
    // Present before it exists: a signal between the open and the mark would leave it.
    file.present = 1;
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = partial + ": " + std::strerror(errno);
        file.present = 0;
    }
    return fd;
}

bool rename_partial(removable_file &file, const std::string &path, std::string &why) {
    if (std::rename(file.path, path.c_str()) == 0) {
        file.present = 0;
        return true;
    }
    why = path + ": " + std::strerror(errno);
    remove_if_present(file);
    return false;
}

void remove_if_present(removable_file &file) {
    if (file.present) unlink(file.path);
    file.present = 0;
}
