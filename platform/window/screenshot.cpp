// Screenshots under the first free tesk-NNNN.png, never over an existing file.
#include "screenshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "indexed_png.h"
#include "whole_file.h"

namespace {

constexpr int last_screenshot_number = 9999;

std::string screenshot_name(const std::string &folder, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "tesk-%04d.png", number);
    return folder.empty() ? name : folder + "/" + name;
}

std::string all_taken(const std::string &folder) {
    return (folder.empty() ? std::string(".") : folder) + ": tesk-0001.png to tesk-9999.png are all taken";
}

}  // namespace

std::string save_screenshot(const std::string &folder, const unsigned char *frame, const unsigned char *palette6,
                            std::string &why, frame_size size) {
    // The first name free now, which a failure names; a dangling link takes a name too.
    int number = 1;
    struct stat st;
    while (number <= last_screenshot_number && lstat(screenshot_name(folder, number).c_str(), &st) == 0) number++;
    if (number > last_screenshot_number) {
        why = all_taken(folder);
        return "";
    }
    std::string path = screenshot_name(folder, number);
    whole_file picture;
    if (int error = picture.create_file(path)) {
        why = path + ": " + std::strerror(error);
        return "";
    }
    std::FILE *f = fdopen(picture.fd(), "wb");
    if (!f) {
        why = path + ": " + std::strerror(errno);
        return "";
    }
    picture.take_fd();  // the stream's now
    bool written = write_indexed_png(f, path, frame, size.w, size.h, palette6, &why);
    if (std::fclose(f) != 0 && written) {
        why = path + ": " + std::strerror(errno);
        written = false;
    }
    if (!written) return "";
    // A name another program took meanwhile is left to it: the next free one is ours.
    for (; number <= last_screenshot_number; number++) {
        path = screenshot_name(folder, number);
        int error = picture.put(path, false);
        if (error == 0) return path;
        if (error != EEXIST) {
            why = path + ": " + std::strerror(error);
            return "";
        }
    }
    why = all_taken(folder);
    return "";
}
