// TESK_CAPTURE: the frames shown, as 000001.png, 000002.png, ... in a folder of the user's.
#include "capture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend.h"
#include "indexed_png.h"
#include "whole_file.h"

namespace {

// The lock of a folder being captured into: a hidden file there holding the process number of
// the run that flock's it, so that a second run into the same folder is refused, naming the
// first, instead of replacing our frames. The kernel lets go of the flock however the process
// ends. Not a .png, so no reader of the frames takes it.
constexpr char lock_name[] = ".tesk-capture.lock";

// What a signal handler or exit removes: the lock file while we hold it, the frame being
// written under its hidden name.
removed_at_exit lock_file;
int lock_fd = -1;
whole_file partial_frame;

void release_lock() {
    if (lock_fd < 0) return;
    // Removed while still held, so no other run takes a lock on a file about to go.
    lock_file.remove_if_present();
    close(lock_fd);
    lock_fd = -1;
}

// A lock is only ever made whole (its number in it, flock'ed) under a name of its own and then
// given the lock's name without replacing anything, so nothing already there is written through.
// 0 with the lock held, or the cause; EEXIST when something has the name.
int make_lock(const std::string &path) {
    whole_file made;
    if (int error = made.create_file(path)) return error;
    // Without the number (a full disk) it is a lock all the same; only the refusal's message lacks it.
    const std::string pid = std::to_string(getpid()) + "\n";
    bool noted = write(made.fd(), pid.data(), pid.size()) == ssize_t(pid.size());
    (void)noted;
    if (flock(made.fd(), LOCK_EX | LOCK_NB) != 0) return errno;
    if (int error = made.put(path, false)) return error;
    // A signal before the next line leaves the lock behind, a stale one, which the next run takes.
    lock_file.mark_present();
    lock_fd = made.take_fd();
    return 0;
}

// What a lock holds: the process number of its run and a line end, or nothing when that could
// not be written. Anything else at its name is not ours to remove: a file of the user's, a link.
// Empty when fd is such a lock, else what it is.
std::string not_a_lock(int fd, long &pid) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_nlink != 1) return "a hard link: the file has " + std::to_string(st.st_nlink) + " names";
    char text[24] = {};
    ssize_t n = st.st_size < ssize_t(sizeof text) ? pread(fd, text, sizeof text - 1, 0) : -1;
    if (n < 0) return "it holds no process number";
    size_t digits = std::strspn(text, "0123456789");
    bool number = digits == size_t(n) || (digits + 1 == size_t(n) && text[digits] == '\n');
    if (!number || (n > 0 && digits == 0)) return "it holds no process number";
    pid = std::strtol(text, nullptr, 10);
    return "";
}

// Takes the lock of folder; false, with why, when another run holds it, something that is no
// lock has its name, or it cannot be made.
bool lock_folder(const std::string &folder, std::string &why) {
    const std::string path = folder + "/" + lock_name;
    auto cannot = [&](const std::string &cause) {
        why = "cannot lock the folder " + folder + ": " + cause;
        return false;
    };
    if (int error = lock_file.watch(path)) return cannot(std::strerror(error));
    // A few tries: a stale lock removed may be taken by another run first, or another run's
    // stale lock removal may race with ours.
    for (int attempt = 0; attempt < 8; attempt++) {
        int error = make_lock(path);
        if (error == 0) return true;
        if (error != EEXIST) return cannot(path + ": " + std::strerror(error));
        // Never written: opened for writing only because a flock over NFS needs that, and for
        // reading alone where writing is not allowed.
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        const int open_error = fd < 0 ? errno : 0;
        if (open_error == ENOENT) continue;  // gone since: try again
        long pid = 0;
        std::string what = fd >= 0                ? not_a_lock(fd, pid)
                           : open_error == ELOOP  ? "a symbolic link"
                           : open_error == EISDIR ? "a folder"
                                                  : "";
        if (fd < 0 && what.empty()) return cannot(path + ": " + std::strerror(open_error));
        if (!what.empty()) {
            if (fd >= 0) close(fd);
            return cannot(path + " is there and is no lock of a run (" + what + "); it is left as it is");
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            close(fd);
            if (e != EWOULDBLOCK) return cannot(path + ": " + std::strerror(e));
            why = "another run" + (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
                  " is capturing into " + folder;
            return false;
        }
        // Nobody holds it: the lock of a run that ended without removing it. It goes while we
        // hold it and only if the name is still that file; no run removes a lock it does not hold.
        struct stat ours, there;
        if (fstat(fd, &ours) == 0 && lstat(path.c_str(), &there) == 0 && ours.st_dev == there.st_dev &&
            ours.st_ino == there.st_ino)
            unlink(path.c_str());
        close(fd);
    }
    return cannot(path + " keeps being replaced");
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
    if (int error = partial_frame.create_file(path)) {
        why = partial_frame.temporary() + ": " + std::strerror(error);
        return false;
    }
    std::FILE *f = fdopen(partial_frame.fd(), "wb");
    if (!f) {
        why = partial_frame.temporary() + ": " + std::strerror(errno);
        partial_frame.discard();
        return false;
    }
    partial_frame.take_fd();  // the stream's now
    bool written = write_indexed_png(f, path, frame, frame_width, frame_height, palette6, &why);
    if (std::fclose(f) != 0 && written) {
        why = path + ": " + std::strerror(errno);
        written = false;
    }
    if (!written) {
        partial_frame.discard();
        return false;
    }
    if (int error = partial_frame.put(path, true)) {
        why = path + ": " + std::strerror(error);
        partial_frame.discard();
        return false;
    }
    return true;
}

void capture_start(const std::string &folder) {
    release_lock();
    capture_folder.clear();
    capture_asked = !folder.empty();
    frames_shown = 0;
    frames_lost = 0;
    first_loss.clear();
    if (folder.empty()) return;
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
