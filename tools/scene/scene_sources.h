// What a scene is made from: a mesh, a palette and a background, each a built-in name or a file,
// the mesh prepared for the programs with its report, and the four files of a new scene
// composed in memory. The command line (scene_commands.cpp) and the page's scene maker
// (web/scene_maker/) share them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scene_commands.h"
#include "scene_files.h"
#include "scene_mesh.h"
#include "scene_palette.h"
#include "scene_picture.h"

// Reports "tesk-scene: what: problem" on c.err; returns exit_bad_input.
int bad_input(console &c, const std::string &what, const std::string &problem);

// A built-in name, or else a file, read within limits; stem is what the scene's file name is
// made from. Import progress goes to c.err.
bool resolve_mesh(const std::string &given, up_axis up, mesh &m, std::string &stem, console &c, std::string &why,
                  const import_limits &limits = {});
bool resolve_palette(const std::string &given, palette &p, std::string &stem, std::string &why);
// An image file (decoded within limits) turned into a picture through the palette, or a picture
// file (.pic) taken as it is.
bool resolve_background(const std::string &given, const palette &p, dither_method dither, picture &pic,
                        std::string &stem, std::string &why, const import_limits &limits = {});

// Gets the mesh ready for the capacity of who ("tesk_env", "every program") and reports the
// counts before and after on c.out, a warning on c.err; false (with why) when it cannot fit.
bool prepare_and_report(mesh &m, const std::string &from, const std::string &to, object_format format, capacity limit,
                        const std::string &who, console &c, std::string &why);

// The files `new` makes for o, each path a bare name: phong.cfg, then the object, the picture and
// the palette it names. The sources are resolved and the files named first; names_free then
// sees the names and may refuse them (after reporting why on c) before the mesh is prepared for
// every program. The exit status; a problem is reported on c.
int compose_scene(const new_options &o, console &c,
                  const std::function<bool(const std::vector<std::string> &names)> &names_free,
                  std::vector<output_file> &files);
