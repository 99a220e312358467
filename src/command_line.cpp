// The programs' command line: the help, the version, and the one scene folder or scene file
// they may be given; a scene file is unpacked into a private folder that goes at exit.
#include "port/command_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "port/standard_output.h"
#include "whole_file.h"
#include "write_fully.h"

#ifndef TESK_VERSION
#define TESK_VERSION "unknown"
#endif

namespace {

// What each program does differently, in a line or two of the help.
const char *method_of(const std::string &name) {
    if (name == "tesk_env")
        return "It carries two coordinates of one shading map linearly across every triangle and\n"
               "shows the map's byte at every pixel.";
    if (name == "teskenv2")
        return "It carries the coordinates of two shading maps across every triangle, a highlight\n"
               "keyed to the halfway vector and a diffuse map keyed to the lamp, and adds the two bytes.";
    if (name == "teskfake")
        return "It carries the map-space normal across every triangle, renormalises it at every\n"
               "pixel and looks it up in one shading map.";
    if (name == "teskreal")
        return "It carries the rotated normal across every triangle and lights every pixel with a\n"
               "diffuse plus specular formula, with no map.";
    return "";
}

void print_help(const std::string &name) {
    std::printf(
        "usage: %s [SCENE-FOLDER]\n"
        "       %s --help | --version\n"
        "\n"
        "Spins the object of a scene and shades every pixel from its surface normal and one lamp.\n"
        "%s\n"
        "\n"
        "The scene is phong.cfg in SCENE-FOLDER (by default the current folder) and the three files\n"
        "it names: the object (3DG1 or raw triangles), a 320 x 200 background picture and a\n"
        "768-byte palette. Given a folder, the program runs there as if started in it. Given a scene\n"
        "file (NAME.tesk, as the page's \"Download this scene\" saves it), it runs in a private\n"
        "temporary folder holding the file's files, removed when the run ends.\n"
        "\n"
        "keys:\n"
        "  a          end the run; the average frame rate is printed and one more key ends the program\n"
        "  k ;        turn the lamp about the vertical axis\n"
        "  o l        turn the lamp about the horizontal axis\n"
        "  f r        spin faster / slower about the view axis\n"
        "  g t        spin faster / slower about the horizontal axis\n"
        "  h y        spin faster / slower about the vertical axis\n"
        "  Alt+Enter, F11  fullscreen; F10  aspect 4:3 or square pixels; F12  screenshot (window only)\n"
        "\n"
        "settings (environment variables):\n"
        "  TESK_VIDEO=window|headless|terminal  where the frames go (default window); terminal draws\n"
        "                                       them in the terminal with coloured half blocks\n"
        "  TESK_KEYS=TEXT          keys typed in advance, one a frame; used up, the run ends\n"
        "  TESK_KEYS_OUT=FILE      the key each frame took, kept there in the TESK_KEYS form\n"
        "  TESK_CAPTURE=FOLDER     every frame shown written there as 000001.png, 000002.png, ...\n"
        "  TESK_SCALE=1..16        the window's first size, in multiples of 320 x 240\n"
        "  TESK_ASPECT=on|off      4:3 (default) or square pixels\n"
        "  TESK_PIXELS=sharp|smooth  how the window scales the frame (default sharp)\n"
        "  TESK_FULLSCREEN=on|off  start in desktop fullscreen (default off)\n"
        "  TESK_VSYNC=on|off       pace by the display's vsync where it waits (default on)\n"
        "  TESK_PRESENT_LOG=on|off a line on standard error at every frame shown (default off)\n"
        "\n"
        "Exit status: 0 done, 1 a fatal error (its message on standard output) or standard\n"
        "output lost, 2 frames that TESK_CAPTURE could not write, keys that TESK_KEYS_OUT could\n"
        "not keep, or bad usage.\n",
        name.c_str(), name.c_str(), method_of(name));
}

int usage(const std::string &name, const std::string &problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.c_str(), problem.c_str(), name.c_str());
    return 2;
}

// A scene file: the line "tesk scene 1", then of each file its name's length (a byte), its name,
// its size (4 bytes, little-endian) and its bytes, as the page packs a scene (docs/settings.md).
const char scene_magic[] = "tesk scene 1\n";
// As much as the page reads of a scene; a scene needs four files, and each one unpacked takes
// one of the 16 places the platform keeps for files removed at exit.
constexpr size_t largest_scene_file = 64u * 1024 * 1024;
constexpr size_t largest_scene_files = 8;

struct packed_file {
    std::string name, bytes;
};

// Whether the file at path starts with the scene file's line (false for anything not a regular file).
bool looks_like_scene_file(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    char head[sizeof scene_magic - 1];
    bool is = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, head, sizeof head, 0) == sizeof head &&
              std::memcmp(head, scene_magic, sizeof head) == 0;
    close(fd);
    return is;
}

// The scene file's files, or the cause in why.
std::vector<packed_file> read_scene_file(const std::string &path, std::string &why) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return {};
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "not a regular file";
        return {};
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            close(fd);
            return {};
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > largest_scene_file) {
            close(fd);
            why = "more than the " + std::to_string(largest_scene_file) + " bytes a scene file may hold";
            return {};
        }
    }
    close(fd);
    std::vector<packed_file> files;
    std::set<std::string> names;
    const auto quoted = [](const std::string &name) {
        std::string q = "\"";
        for (char c : name.substr(0, 40)) q += (c == '\0' ? std::string("\\0") : std::string(1, c));
        return q + "\"";
    };
    size_t at = sizeof scene_magic - 1;
    while (at < data.size()) {
        if (files.size() == largest_scene_files) {
            why = "it holds more than " + std::to_string(largest_scene_files) + " files";
            return {};
        }
        const size_t name_length = static_cast<unsigned char>(data[at]);
        if (data.size() - at < 1 + name_length + 4) {
            why = "its files are cut short";
            return {};
        }
        std::string name = data.substr(at + 1, name_length);
        // The programs open plain names in their folder.
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
            why = quoted(name) + " is not a file's name";
            return {};
        }
        if (!names.insert(name).second) {
            why = "it holds " + quoted(name) + " twice";
            return {};
        }
        const unsigned char *s = reinterpret_cast<const unsigned char *>(data.data()) + at + 1 + name_length;
        const size_t size = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
        const size_t start = at + 1 + name_length + 4;
        if (size > data.size() - start) {
            why = quoted(name) + " is cut short";
            return {};
        }
        files.push_back({name, data.substr(start, size)});
        at = start + size;
    }
    if (files.empty()) why = "it holds no files";
    return files;
}

// A relative path of a setting made absolute from the folder the program was started in: the
// run's own folder is about to be a private one that goes at the end, with what was put in it.
void keep_setting_outside(const char *setting) {
    const char *value = std::getenv(setting);
    if (!value || !*value || value[0] == '/' || std::strncmp(value, "fd:", 3) == 0) return;
    char here[4096];
    if (getcwd(here, sizeof here)) setenv(setting, (std::string(here) + "/" + value).c_str(), 1);
}

// The folder a scene file is unpacked into and its files, removed at exit and at a signal that
// ends the run. The files take their places before the folder, so that they go first.
std::vector<removed_at_exit> unpacked_scene;

// Unpacks the files into a new private folder under TMPDIR and makes it the current directory;
// "" or the cause.
std::string unpack_scene(const std::vector<packed_file> &files) {
    const char *tmpdir = std::getenv("TMPDIR");
    std::string folder = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tesk-scene.XXXXXX";
    // Held back until every file made is marked, so that a signal cannot leave one behind.
    sigset_t held, before;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    std::string why;
    std::vector<char> name(folder.begin(), folder.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        why = "no temporary folder under " + folder.substr(0, folder.rfind('/')) + ": " + std::strerror(errno);
    } else {
        folder = name.data();
        unpacked_scene.resize(files.size() + 1);
        for (size_t i = 0; i < files.size() && why.empty(); i++)
            if (unpacked_scene[i].watch(folder + "/" + files[i].name) != 0) why = "too many files to unpack";
        if (why.empty() && unpacked_scene.back().watch(folder) != 0) why = "too many files to unpack";
        if (why.empty())
            unpacked_scene.back().mark_present();
        else
            rmdir(folder.c_str());
        for (size_t i = 0; i < files.size() && why.empty(); i++) {
            const std::string file = folder + "/" + files[i].name;
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                why = file + ": " + std::strerror(errno);
                break;
            }
            unpacked_scene[i].mark_present();
            const bool written = write_fully(fd, files[i].bytes.data(), files[i].bytes.size());
            if (close(fd) != 0 || !written) why = file + ": could not be written";
        }
        if (why.empty() && chdir(folder.c_str()) != 0) why = folder + ": " + std::strerror(errno);
        if (!why.empty()) {
            for (removed_at_exit &r : unpacked_scene) r.remove_if_present();
            rmdir(folder.c_str());
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return why;
}

}  // namespace

int read_command_line(int argc, char **argv, const char *name) {
    hold_standard_streams();
    if (argc < 2) return -1;
    const std::string program = name;
    std::string folder;
    bool options_over = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (!options_over && (a == "--help" || a == "-h")) {
            print_help(program);
            return standard_output_status(0);
        }
        if (!options_over && a == "--version") {
            std::printf("%s %s\n", name, TESK_VERSION);
            return standard_output_status(0);
        }
        if (!options_over && a == "--") {
            options_over = true;
            continue;
        }
        if (!options_over && a.size() > 1 && a[0] == '-') return usage(program, "unknown option " + a);
        if (!folder.empty()) return usage(program, "one scene folder at most");
        if (a.empty()) return usage(program, "an empty scene folder name");
        folder = a;
    }
    if (folder.empty()) return -1;

    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", name, folder.c_str(),
                     errno == ENOENT ? "no such folder" : std::strerror(errno));
        return 1;
    }
    if (!S_ISDIR(st.st_mode) && looks_like_scene_file(folder)) {
        std::string why;
        std::vector<packed_file> files = read_scene_file(folder, why);
        if (why.empty()) {
            keep_setting_outside("TESK_CAPTURE");
            keep_setting_outside("TESK_KEYS_OUT");
            why = unpack_scene(files);
        }
        if (!why.empty()) {
            std::fprintf(stderr, "%s: %s: not a scene file: %s\n", name, folder.c_str(), why.c_str());
            return 1;
        }
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr,
                     "%s: %s: not a folder or a scene file (a scene is a folder holding phong.cfg, or a file "
                     "packing its files)\n",
                     name, folder.c_str());
        return 1;
    }
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", name, folder.c_str(), std::strerror(errno));
        return 1;
    }
    // Anything else wrong with phong.cfg the program itself reports, as it always did.
    if (lstat("phong.cfg", &st) != 0 && errno == ENOENT) {
        std::fprintf(stderr,
                     "%s: %s: no phong.cfg in this folder (a scene folder holds phong.cfg and the files it names)\n",
                     name, folder.c_str());
        return 1;
    }
    return -1;
}
