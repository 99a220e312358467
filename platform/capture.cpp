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

// The lock of a folder being captured into: a hidden file there, flock'ed while the capture runs,
// so that a second run into the same folder is refused instead of replacing our frames. The
// kernel lets go of it however the process ends. Not a .png, so no reader of the frames takes it.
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
    if (int error = lock_file.watch(path)) {
        why = "cannot lock the folder " + folder + ": " + std::strerror(error);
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
            lock_file.mark_present();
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
