// Files written under a temporary name and renamed into place when whole, and the removal of our
// files at exit and at a fatal signal.
#include "whole_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include "terminal_input.h"

namespace {

// What exit and the signal handler remove: a fixed table, so that the handler reads it without
// allocating or locking. A place is taken with an atomic exchange; its path is written before it
// is marked present, and present is cleared before the path changes.
struct removal_slot {
    std::atomic<bool> taken{false};
    std::atomic<bool> present{false};
    std::atomic<pid_t> owner{0};
    char path[PATH_MAX];
};
removal_slot slots[16];
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads these");

// Async-signal-safe. A folder goes only when empty: nothing here can read what it holds.
void remove_present() {
    const pid_t us = getpid();
    for (removal_slot &s : slots) {
        if (!s.present || s.owner != us) continue;
        if (unlink(s.path) != 0) rmdir(s.path);
        s.present = false;
    }
}

// The signals that end the process, after which no file of ours may stay; what they did before.
constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
struct sigaction previous_actions[std::size(cleaned_signals)];
std::atomic<bool> handlers_installed{false};

void on_signal(int signal) {
    int saved_errno = errno;
    remove_present();
    for (size_t i = 0; i < std::size(cleaned_signals); i++)
        if (cleaned_signals[i] == signal) pass_signal_on(signal, previous_actions[i]);
    errno = saved_errno;
}

void install_handlers() {
    if (handlers_installed.exchange(true)) return;
    std::atexit(remove_present);
    catch_signals(cleaned_signals, previous_actions, on_signal);
}

// Holds back the cleaned signals while it lives, so that a file made is marked present before
// a handler can end the process without removing it.
class cleaned_signals_held {
public:
    cleaned_signals_held() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : cleaned_signals) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~cleaned_signals_held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    cleaned_signals_held(const cleaned_signals_held &) = delete;
    cleaned_signals_held &operator=(const cleaned_signals_held &) = delete;

private:
    sigset_t before_;
};

// The temporary's name for path on the given attempt, in path's folder.
std::string temporary_name(const std::string &path, int attempt) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string suffix = "." + std::to_string(getpid()) + (attempt == 0 ? "" : "." + std::to_string(attempt)) +
                         ".partial";
    // A name at the file system's limit still gets a temporary that fits beside it.
    if (1 + base.size() + suffix.size() > NAME_MAX) base.resize(NAME_MAX - 1 - suffix.size());
    return folder + "." + base + suffix;
}

// Gives temp the name path; without replace never over anything. 0 or the cause.
int place(const std::string &temp, const std::string &path, bool replace, bool folder) {
    if (replace) return std::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE  // the browser build's C library lacks it
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // File systems without the no-replace rename: a hard link fails as well when path is there.
    if (!folder) {
        if (link(temp.c_str(), path.c_str()) != 0) return errno;
        unlink(temp.c_str());
        return 0;
    }
    // A folder has no hard links: an empty one made at path takes the name (or fails as the link
    // would), and the rename then replaces it.
    if (mkdir(path.c_str(), 0700) != 0) return errno;
    if (std::rename(temp.c_str(), path.c_str()) == 0) return 0;
    int error = errno;
    rmdir(path.c_str());
    return error;
}

}  // namespace

removed_at_exit::~removed_at_exit() { watch(""); }

removed_at_exit::removed_at_exit(removed_at_exit &&other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

removed_at_exit &removed_at_exit::operator=(removed_at_exit &&other) noexcept {
    if (this != &other) {
        watch("");
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

int removed_at_exit::watch(const std::string &path) {
    if (slot_ >= 0) {
        slots[slot_].present = false;
        slots[slot_].taken = false;
        slot_ = -1;
    }
    if (path.empty()) return 0;
    if (path.size() >= sizeof slots[0].path) return ENAMETOOLONG;
    for (size_t i = 0; i < std::size(slots); i++) {
        if (slots[i].taken.exchange(true)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slot_ = static_cast<int>(i);
        install_handlers();
        return 0;
    }
    return EMFILE;
}

void removed_at_exit::mark_present() {
    if (slot_ < 0) return;
    slots[slot_].owner = getpid();
    slots[slot_].present = true;
}

bool removed_at_exit::present() const { return slot_ >= 0 && slots[slot_].present; }

void removed_at_exit::remove_if_present() {
    if (!present()) return;
    unlink(slots[slot_].path);
    slots[slot_].present = false;
}

whole_file::~whole_file() { discard(); }

whole_file::whole_file(whole_file &&other) noexcept
    : removal_(std::move(other.removal_)),
      temporary_(std::move(other.temporary_)),
      placed_(std::move(other.placed_)),
      fd_(std::exchange(other.fd_, -1)),
      folder_(other.folder_),
      made_(std::exchange(other.made_, false)),
      device_(other.device_),
      inode_(other.inode_) {}

whole_file &whole_file::operator=(whole_file &&other) noexcept {
    if (this != &other) {
        discard();
        removal_ = std::move(other.removal_);
        temporary_ = std::move(other.temporary_);
        placed_ = std::move(other.placed_);
        fd_ = std::exchange(other.fd_, -1);
        folder_ = other.folder_;
        made_ = std::exchange(other.made_, false);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

int whole_file::create_file(const std::string &path) { return create(path, false); }

int whole_file::create_folder(const std::string &path) { return create(path, true); }

int whole_file::create(const std::string &path, bool folder) {
    discard();
    placed_.clear();
    folder_ = folder;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; attempt++) {
        temporary_ = temporary_name(path, attempt);
        if ((error = removal_.watch(temporary_)) != 0) break;
        const cleaned_signals_held held;
        if (folder)
            error = mkdir(temporary_.c_str(), 0777) == 0 ? 0 : errno;
        else if ((fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)) < 0)
            error = errno;
        else
            error = 0;
        if (error == 0) {
            removal_.mark_present();
            made_ = true;
            struct stat st {};
            if (lstat(temporary_.c_str(), &st) == 0) {
                device_ = st.st_dev;
                inode_ = st.st_ino;
            }
        }
    }
    if (error != 0) removal_.watch("");
    return error;
}

int whole_file::take_fd() { return std::exchange(fd_, -1); }

int whole_file::put(const std::string &path, bool replace) {
    if (!made_) return ENOENT;
    if (int error = place(temporary_, path, replace, folder_)) return error;
    removal_.watch("");
    made_ = false;
    placed_ = replace ? "" : path;
    return 0;
}

void whole_file::take_back() {
    struct stat st {};
    if (!placed_.empty() && lstat(placed_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
        std::error_code ignored;
        std::filesystem::remove_all(placed_, ignored);
    }
    placed_.clear();
}

void whole_file::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!made_) return;
    // By name, even when a signal removed it already: a writer that opens it by name may have
    // made it again since. Watched until it is gone, so that a signal meanwhile still removes it.
    if (folder_) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary_, ignored);
    } else {
        unlink(temporary_.c_str());
    }
    removal_.watch("");
    made_ = false;
}
