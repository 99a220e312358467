// Scene folders: names and phong.cfg.
#include "scene_folder.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Turns free text into names a scene folder can use, and writes and reads the four lines of
// phong.cfg. The character test here underlies both the strict check of whole names and the
// lenient cutting of names read from a file. read_scene_config takes raw lines from config_line,
// and name_in then cuts the three names out of them.
bool name_character(unsigned char c) { return (c < 128 && std::isalnum(c)) || c == '.'; }

// One line as the programs read it: at most 20 characters, the rest of a longer line skipped,
// a carriage return before the line feed dropped as DOS text mode did; false at the end of the
// file. Only the first 21 characters are held, however long the line.
bool config_line(std::FILE *in, std::string &line) {
    // A last line without a line feed still counts; only a call that starts at the end of the file
    // returns false.
    int c = std::getc(in);
    if (c == EOF) return false;
    std::string start;
    size_t length = 0;
    for (; c != EOF && c != '\n'; c = std::getc(in), length++)
        if (start.size() < 21) start += static_cast<char>(c);
    // A carriage return at the end reaches the first 20 characters only in a short line.
    if (length <= 21 && !start.empty() && start.back() == '\r') start.pop_back();
    // The 21st character was held only to spot a carriage return: 20 characters and a return give
    // length 21, and the return is dropped above. Otherwise it is cut off here.
    line = start.substr(0, 20);
    return true;
}

// Keeps the leading run of allowed characters, at most 12: "torus.3dg ; x" gives "torus.3dg". A
// line that starts with another character gives an empty name.
std::string name_in(const std::string &line) {
    size_t n = 0;
    while (n < line.size() && n < 12 && name_character(static_cast<unsigned char>(line[n]))) n++;
    return line.substr(0, n);
}

}  // namespace

bool obeys_name_rule(const std::string &name) {
    if (name.empty() || name.size() > 12) return false;
    for (unsigned char c : name)
        if (!name_character(c)) return false;
    return true;
}

bool is_8_3_name(const std::string &name) {
    if (!obeys_name_rule(name)) return false;
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot == std::string::npos) return true;
    std::string extension = name.substr(dot + 1);
    // The search for a second full stop refuses "a.b.c", whose extension "b.c" would pass on
    // length alone.
    return !extension.empty() && extension.size() <= 3 && extension.find('.') == std::string::npos;
}

// Other characters are skipped and do not count towards the 8: "My-Torus 2024" becomes "mytorus2".
// The extension is added as given.
std::string dos_name(const std::string &stem, const std::string &extension) {
    std::string base;
    for (unsigned char c : stem)
        if (c < 128 && std::isalnum(c) && base.size() < 8) base += static_cast<char>(std::tolower(c));
    if (base.empty()) base = "object";
    return base + "." + extension;
}

std::string config_text(const scene_config &c) {
    return std::string(c.format == object_format::raw ? "RAW" : "3DG1") + "\n" + c.object + "\n" + c.picture + "\n" +
           c.palette + "\n";
}

bool read_scene_config(const std::string &dir, scene_config &out, std::string &why) {
    int fd = open_regular_file((std::filesystem::path(dir) / "phong.cfg").string(), why);
    if (fd < 0) return false;
    std::FILE *in = fdopen(fd, "rb");
    if (!in) {
        why = std::string("cannot be read (") + std::strerror(errno) + ")";
        // Without a stream the descriptor is still ours to close; once fdopen succeeds, fclose
        // closes it.
        close(fd);
        return false;
    }
    std::string lines[4];
    bool ok = true;
    for (auto &line : lines)
        if (!config_line(in, line) || line.empty()) {
            why = "does not have four non-empty lines";
            ok = false;
            break;
        }
    std::fclose(in);
    if (!ok) return false;
    // Only the first three characters decide, and anything but "RAW" is taken as tdg1. out is
    // first changed here, so a failed read leaves it as it was.
    out.format = lines[0].compare(0, 3, "RAW") == 0 ? object_format::raw : object_format::tdg1;
    out.object = name_in(lines[1]);
    out.picture = name_in(lines[2]);
    out.palette = name_in(lines[3]);
    return true;
}

std::string view_folder_name(const std::string &model) {
    std::string stem = model.substr(model.find_last_of('/') == std::string::npos ? 0 : model.find_last_of('/') + 1);
    // Only the last extension goes: "a.tar.gz" becomes "a.tar". A full stop in first place is
    // kept, so ".mesh" does not become empty.
    if (size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
    std::string name;
    for (unsigned char ch : stem) {
        if (name.size() == 64) break;
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                     ch == '_' || ch == '.';
        name += plain ? static_cast<char>(ch) : '_';
    }
    // "." and ".." pass the character test but mean the current and the parent folder, so they are
    // replaced as an empty name is.
    return name.empty() || name == "." || name == ".." ? "model" : name;
}
