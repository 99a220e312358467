// Scene folders: the file-name rule of phong.cfg and the configuration text.
#pragma once

#include <string>
#include <vector>

#include "scene_files.h"
#include "scene_object.h"

// The names phong.cfg can carry: letters, digits and full stops, at most 12 characters; a name
// that obeys the 8.3 form as well (up to 8 letters or digits, then optionally a full stop and
// up to 3) is valid on every system the programs were made for.
bool obeys_name_rule(const std::string &name);
bool is_8_3_name(const std::string &name);

// An 8.3 name made from any text: its letters and digits in lower case, cut to 8, then the
// extension; "object" when the text has none.
std::string dos_name(const std::string &stem, const std::string &extension);

// What phong.cfg says: the object format and the three data files.
struct scene_config {
    object_format format = object_format::tdg1;
    std::string object, picture, palette;
};

// The four lines of phong.cfg.
std::string config_text(const scene_config &c);

// Reads DIR/phong.cfg the way the programs do (first 20 characters of a line, carriage
// returns dropped, each name cut by the name rule); false (with why) when it cannot be used.
bool read_scene_config(const std::string &dir, scene_config &out, std::string &why);

// The name of the folder tesk-scene view makes its scene in, which the window's title shows: the
// model's file name without its folder and extension, in letters, digits, "-", "_" and "."
// (others become "_"), at most 64 characters; "model" when nothing is left.
std::string view_folder_name(const std::string &model);
