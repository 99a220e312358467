// TESK_CAPTURE: the frames shown, as 000001.png, 000002.png, ... in a folder of the user's.
#include "capture.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "backend.h"
#include "indexed_png.h"
#include "terminal_input.h"

namespace {

// The lock of a folder being captured into: a hidden file there, flock'ed while the capture runs,
// so that a second run into the same folder is refused instead of replacing our frames. The
// kernel lets go of it however the process ends. Not a .png, so no reader of the frames takes it.
constexpr char lock_name[] = ".tesk-capture.lock";

// What a signal handler removes: the lock file while we hold it, the frame being written under
// its hidden name. The paths are written before the files exist.
char lock_path[PATH_MAX];
volatile sig_atomic_t lock_held = 0;
int lock_fd = -1;
char partial_path[PATH_MAX];
volatile sig_atomic_t partial_open = 0;

// Async-signal-safe.
void remove_capture_files() {
    if (partial_open) {
        unlink(partial_path);
        partial_open = 0;
    }
    if (lock_held) {
        unlink(lock_path);
        lock_held = 0;
    }
}

// The signals that end the process, after which no file of ours may stay; what they did before.
constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
struct sigaction previous_actions[std::size(cleaned_signals)];
bool handlers_installed = false;

void on_signal(int signal) {
    int saved_errno = errno;
    remove_capture_files();
    for (size_t i = 0; i < std::size(cleaned_signals); i++)
        if (cleaned_signals[i] == signal) pass_signal_on(signal, previous_actions[i]);
    errno = saved_errno;
}

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    std::atexit(remove_capture_files);
    catch_signals(cleaned_signals, previous_actions, on_signal);
}

// Copies path into buffer for a signal handler; false when it does not fit (no such path could
// be opened either).
bool keep_path(char (&buffer)[PATH_MAX], const std::string &path) {
    if (path.size() >= sizeof buffer) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

void release_lock() {
    if (lock_fd < 0) return;
    // Removed while still held, so no other run takes a lock on a file about to go.
    if (lock_held) unlink(lock_path);
    lock_held = 0;
    close(lock_fd);
    lock_fd = -1;
}

// " (process N)" for the run that holds the lock file fd, as it wrote there; empty if unknown.
std::string lock_holder(int fd) {
    char text[24] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 ? " (process " + std::to_string(pid) + ")" : "";
}

// Takes the lock of folder; false, with why, when another run holds it or it cannot be made.
bool lock_folder(const std::string &folder, std::string &why) {
    const std::string path = folder + "/" + lock_name;
    if (!keep_path(lock_path, path)) {
        why = "cannot lock the folder " + folder + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    // A few tries: the run before us may remove the file between our open and our lock, leaving
    // us the lock of a file nobody else would find.
    for (int attempt = 0; attempt < 8; attempt++) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            why = "cannot lock the folder " + folder + ": " + path + ": " + std::strerror(errno);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            std::string holder = e == EWOULDBLOCK ? lock_holder(fd) : "";
            close(fd);
            why = e == EWOULDBLOCK ? "another run" + holder + " is capturing into " + folder
                                   : "cannot lock the folder " + folder + ": " + path + ": " + std::strerror(e);
            return false;
        }
        struct stat ours, there;
        if (fstat(fd, &ours) == 0 && stat(path.c_str(), &there) == 0 && ours.st_dev == there.st_dev &&
            ours.st_ino == there.st_ino) {
            lock_fd = fd;
            lock_held = 1;
            // For the message of a run refused: only that number is missing if this fails.
            std::string pid = std::to_string(getpid()) + "\n";
            bool noted = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
            (void)noted;
            return true;
        }
        close(fd);
    }
    why = "cannot lock the folder " + folder + ": " + path + " keeps being replaced";
    return false;
}

// True from a capture_start with a folder: every frame shown from then on is to be captured.
bool capture_asked = false;

// The folder frames go to; empty when nothing is captured (not asked, or after a failure).
std::string capture_folder;

// Frames numbered so far (the next is one more), and those of them not captured.
long frames_shown = 0;
long frames_lost = 0;
std::string first_loss;

// Makes folder and any missing parents. On failure, errno tells why.
bool make_folders(const std::string &folder) {
    for (size_t end = 1; end <= folder.size(); end++) {
        if (end < folder.size() && folder[end] != '/') continue;
        std::string partial = folder.substr(0, end);
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string frame_name(long number) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06ld.png", number);
    return name;
}

}  // namespace

bool write_capture_file(const std::string &path, const unsigned char *frame, const unsigned char *palette6,
                        std::string &why) {
    // A name of our own beside path: hidden, and with our process number, so that no other run
    // writing the same folder takes it. O_EXCL and O_NOFOLLOW: nothing that is there already,
    // a link included, is ever written.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string partial = folder + "." + base + "." + std::to_string(getpid()) + ".partial";
    // Noted before it exists, so that a signal from now on removes it.
    if (!keep_path(partial_path, partial)) {
        why = partial + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    partial_open = 1;
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = partial + ": " + std::strerror(errno);
        partial_open = 0;
        return false;
    }
    std::FILE *f = fdopen(fd, "wb");
    if (!f) {
        why = partial + ": " + std::strerror(errno);
        close(fd);
        unlink(partial.c_str());
        partial_open = 0;
        return false;
    }
    bool written = write_indexed_png(f, path, frame, frame_width, frame_height, palette6, &why);
    if (std::fclose(f) != 0 && written) {
        why = path + ": " + std::strerror(errno);
        written = false;
    }
    // rename replaces whatever path names (an earlier run's frame, a link), never what a link
    // points at.
    if (written && std::rename(partial.c_str(), path.c_str()) != 0) {
        why = path + ": " + std::strerror(errno);
        written = false;
    }
    if (!written) unlink(partial.c_str());
    partial_open = 0;
    return written;
}

void capture_start(const std::string &folder) {
    release_lock();
    capture_folder.clear();
    capture_asked = !folder.empty();
    frames_shown = 0;
    frames_lost = 0;
    first_loss.clear();
    if (folder.empty()) return;
    install_handlers();
    if (!make_folders(folder)) {
        std::fprintf(stderr, "TESK_CAPTURE: cannot make the folder %s: %s; no frames are captured\n", folder.c_str(),
                     std::strerror(errno));
        first_loss = folder + frame_name(1);
        return;
    }
    std::string why;
    if (!lock_folder(folder, why)) {
        std::fprintf(stderr, "TESK_CAPTURE: %s; no frames are captured\n", why.c_str());
        first_loss = folder + frame_name(1);
        return;
    }
    capture_folder = folder;
}

void capture_stop() { release_lock(); }

void capture_frame(const unsigned char *frame, const unsigned char *palette6) {
    if (!capture_asked) return;
    frames_shown++;
    if (capture_folder.empty()) {
        frames_lost++;
        return;
    }
    std::string path = capture_folder + frame_name(frames_shown), why;
    if (!write_capture_file(path, frame, palette6, why)) {
        std::fprintf(stderr, "TESK_CAPTURE: %s; no further frames are captured\n", why.c_str());
        capture_folder.clear();
        frames_lost++;
        first_loss = path;
    }
}

bool capture_report_losses() {
    if (frames_lost == 0) return false;
    std::fprintf(stderr, "TESK_CAPTURE: %ld of the %ld frames shown were not captured, from %s on\n", frames_lost,
                 frames_shown, first_loss.c_str());
    return true;
}
