// Scene folders: names and phong.cfg.
#include "scene_folder.h"

#include <cctype>
#include <filesystem>

#include "config_names.h"

// Checks and makes the file names a scene folder uses, and turns a scene_config into the text of
// phong.cfg and back. The 8.3 check builds on the looser name rule, so a name it accepts passes
// both. config_text and read_scene_config must agree on the order: format, object, picture,
// palette.
bool obeys_name_rule(const std::string &name) {
    if (name.empty() || name.size() > 12) return false;
    for (unsigned char c : name)
        if (!config_name_character(c)) return false;
    return true;
}

bool is_8_3_name(const std::string &name) {
    if (!obeys_name_rule(name)) return false;
    size_t dot = name.find('.');
    // The split is at the first full stop, so "a.b.c" leaves "b.c" as extension and is refused for
    // its second one.
    std::string base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot == std::string::npos) return true;
    std::string extension = name.substr(dot + 1);
    return !extension.empty() && extension.size() <= 3 && extension.find('.') == std::string::npos;
}

std::string dos_name(const std::string &stem, const std::string &extension) {
    std::string base;
    // Bytes from 128 up are dropped, so "Café-Table 01" in UTF-8 gives "caftable".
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
    config_names names;
    if (!read_config_names((std::filesystem::path(dir) / "phong.cfg").string(), names, why)) return false;
    if (!names.complete) {
        why = "does not have four non-empty lines";
        return false;
    }
    // Only the first three characters count, and any line not starting with "RAW" means 3DG1. out
    // is untouched on failure.
    out.format = names.format_line.compare(0, 3, "RAW") == 0 ? object_format::raw : object_format::tdg1;
    out.object = names.object;
    out.picture = names.picture;
    out.palette = names.palette;
    return true;
}

std::string view_folder_name(const std::string &model) {
    std::string stem = model.substr(model.find_last_of('/') == std::string::npos ? 0 : model.find_last_of('/') + 1);
    // A leading full stop starts no extension: ".obj" stays whole, while "cup.v2.obj" becomes
    // "cup.v2".
    if (size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
    std::string name;
    for (unsigned char ch : stem) {
        if (name.size() == 64) break;
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                     ch == '_' || ch == '.';
        name += plain ? static_cast<char>(ch) : '_';
    }
    // "." and ".." would name the current or parent folder; a model called "..." is cut to "..".
    return name.empty() || name == "." || name == ".." ? "model" : name;
}
