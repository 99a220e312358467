// The programs' command line: the help, the version, and the one scene folder they may be given.
#include "port/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "port/standard_output.h"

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
        "768-byte palette. Given a folder, the program runs there as if started in it.\n"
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
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "%s: %s: not a folder (a scene is a folder holding phong.cfg)\n", name, folder.c_str());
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
