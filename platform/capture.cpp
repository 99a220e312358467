// TESK_CAPTURE: the frames shown, as 000001.png, 000002.png, ... in a folder of the user's.
#include "capture.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "indexed_png.h"

namespace {

// The folder frames go to; empty when nothing is captured (not asked, or after a failure).
std::string capture_folder;

// Files written so far; the next is one more.
long frames_written = 0;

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

}  // namespace

void capture_start(const std::string &folder) {
    capture_folder.clear();
    frames_written = 0;
    if (folder.empty()) return;
    if (!make_folders(folder)) {
        std::fprintf(stderr, "TESK_CAPTURE: cannot make the folder %s: %s; no frames are captured\n", folder.c_str(),
                     std::strerror(errno));
        return;
    }
    capture_folder = folder;
}

void capture_frame(const unsigned char *frame, const unsigned char *palette6) {
    if (capture_folder.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "/%06ld.png", ++frames_written);
    std::string why;
    if (!write_indexed_png(capture_folder + name, frame, frame_width, frame_height, palette6, &why)) {
        std::fprintf(stderr, "TESK_CAPTURE: %s; no further frames are captured\n", why.c_str());
        capture_folder.clear();
    }
}
