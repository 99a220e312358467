// TESK_CAPTURE: the frames shown, as 000001.png, 000002.png, ... in a folder of the user's.
#include "capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "indexed_png.h"

namespace {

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
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = partial + ": " + std::strerror(errno);
        return false;
    }
    std::FILE *f = fdopen(fd, "wb");
    if (!f) {
        why = partial + ": " + std::strerror(errno);
        close(fd);
        unlink(partial.c_str());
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
    return written;
}

void capture_start(const std::string &folder) {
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
    capture_folder = folder;
}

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
