// Scene folders: names, phong.cfg and careful writing.
#include "scene_folder.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The test against 128 comes first, so a locale that counts accented characters as letters cannot
// widen the rule.
bool name_character(unsigned char c) { return (c < 128 && std::isalnum(c)) || c == '.'; }

// One line as the programs read it: at most 20 characters, a carriage return before the line
// feed dropped as DOS text mode did; false at the end of the file.
bool config_line(std::istream &in, std::string &line) {
    std::string raw;
    if (!std::getline(in, raw)) return false;
    // Dropped before the cut to 20, so the carriage return does not count towards the length and a
    // line holding nothing else becomes empty.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    line = raw.substr(0, 20);
    return true;
}

// Takes the longest valid start of the line, up to 12 characters: "cube.3dg  old" gives
// "cube.3dg", "my_cube.3dg" gives "my", and a leading space gives an empty name.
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
    // Without a full stop, dot is npos and the whole name becomes the base, so "readme" passes
    // while ".cfg" fails for its empty base.
    std::string base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot == std::string::npos) return true;
    std::string extension = name.substr(dot + 1);
    // Rejects "cube." for its empty extension and "a.b.c" for the second full stop.
    return !extension.empty() && extension.size() <= 3 && extension.find('.') == std::string::npos;
}

// Eight characters, a full stop and an extension of up to three make at most 12, so the result
// passes obeys_name_rule and name_in reads it back whole. A stem without ASCII letters or digits
// becomes "object".
std::string dos_name(const std::string &stem, const std::string &extension) {
    std::string base;
    for (unsigned char c : stem)
        if (c < 128 && std::isalnum(c) && base.size() < 8) base += static_cast<char>(std::tolower(c));
    if (base.empty()) base = "object";
    return base + "." + extension;
}

// The order of the lines must match the indices in read_scene_config.
std::string config_text(const scene_config &c) {
    return std::string(c.format == object_format::raw ? "RAW" : "3DG1") + "\n" + c.object + "\n" + c.picture + "\n" +
           c.palette + "\n";
}

bool read_scene_config(const std::string &dir, scene_config &out, std::string &why) {
    std::ifstream in(std::filesystem::path(dir) / "phong.cfg", std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    std::string lines[4];
    // Lines after the fourth are not read, so they may hold anything.
    for (auto &line : lines)
        if (!config_line(in, line) || line.empty()) {
            why = "does not have four non-empty lines";
            return false;
        }
    // Case matters and only the first three characters count: "RAW" selects raw, while anything
    // else, "raw" included, is taken as 3DG1.
    out.format = lines[0].compare(0, 3, "RAW") == 0 ? object_format::raw : object_format::tdg1;
    out.object = name_in(lines[1]);
    out.picture = name_in(lines[2]);
    out.palette = name_in(lines[3]);
    return true;
}

bool free_to_write(const std::vector<std::string> &paths, bool force, std::string &why) {
    if (force) return true;
    for (const auto &p : paths)
        if (std::filesystem::exists(p)) {
            why = p + ": exists already (use --force to replace it)";
            return false;
        }
    return true;
}

bool write_files(const std::vector<output_file> &files, bool force, std::string &why) {
    std::vector<std::string> paths;
    for (const auto &f : files) paths.push_back(f.path);
    // All paths are checked before the first file is opened, so a clash on the last one leaves
    // nothing written.
    if (!free_to_write(paths, force, why)) return false;
    for (const auto &f : files) {
        // "x" refuses a file that appeared since the check above.
        FILE *out = std::fopen(f.path.c_str(), force ? "wb" : "wbx");
        if (!out) {
            why = f.path + ": cannot be written (" + std::strerror(errno) + ")";
            return false;
        }
        bool ok = std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
        // fclose stands before the && so that the file is closed even after a short write. Its
        // result counts because buffered bytes may reach the disk only now.
        ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            why = f.path + ": writing failed";
            return false;
        }
    }
    return true;
}

bool read_whole_file(const std::string &path, std::string &out, std::string &why) {
    std::ifstream in(path, std::ios::binary);
    // The directory test is needed because on some platforms opening a directory as a stream
    // succeeds.
    if (!in || std::filesystem::is_directory(path)) {
        why = "cannot be opened";
        return false;
    }
    std::ostringstream s;
    // An empty file inserts nothing and sets the failbit of s, but str() still gives an empty
    // string and the read counts as a success.
    s << in.rdbuf();
    out = s.str();
    return true;
}
