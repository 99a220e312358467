// Screenshots under the first free tesk-NNNN.png, never over an existing file.
#include "screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "indexed_png.h"

namespace {

constexpr int last_screenshot_number = 9999;

}  // namespace

std::string save_screenshot(const std::string &folder, const unsigned char *frame, const unsigned char *palette6,
                            std::string &why) {
    for (int n = 1; n <= last_screenshot_number; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "tesk-%04d.png", n);
        std::string path = folder.empty() ? name : folder + "/" + name;
        // O_EXCL: the name is taken only if nobody has it, a dangling link included.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            why = path + ": " + std::strerror(errno);
            return "";
        }
        std::FILE *f = fdopen(fd, "wb");
        if (!f) {
            why = path + ": " + std::strerror(errno);
            close(fd);
            unlink(path.c_str());
            return "";
        }
        bool written = write_indexed_png(f, path, frame, frame_width, frame_height, palette6, &why);
        if (std::fclose(f) != 0 && written) {
            why = path + ": " + std::strerror(errno);
            written = false;
        }
        if (!written) {
            unlink(path.c_str());  // ours, created just now: no half-written picture left behind
            return "";
        }
        return path;
    }
    why = (folder.empty() ? std::string(".") : folder) + ": tesk-0001.png to tesk-9999.png are all taken";
    return "";
}
