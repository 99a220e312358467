// What each subcommand of tesk-scene does, from parsed options to files and an exit status.
#include "scene_commands.h"

#include <filesystem>
#include <system_error>

#include "indexed_png.h"
#include "scene_background.h"
#include "scene_builtin_meshes.h"
#include "scene_folder.h"
#include "scene_named.h"
#include "scene_palette.h"

namespace fs = std::filesystem;

namespace {

// Prints one line to c.err and hands back exit_bad_input, so a caller can report and leave in a
// single return. The message names the argument or path itself, so the problem text, such as "no
// such file", leaves it out.
int bad_input(console &c, const std::string &what, const std::string &problem) {
    c.err << "tesk-scene: " << what << ": " << problem << "\n";
    return exit_bad_input;
}

// The error_code overload does not throw: a path that cannot be examined counts as no file, as do
// a missing path and a directory.
bool is_file(const std::string &path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Keeps the full stop, so "SKY.PIC" gives ".pic" and a name without an extension gives an empty
// string. The cast to unsigned char is needed because std::tolower is undefined for negative char
// values.
std::string lower_extension(const std::string &path) {
    std::string e = fs::path(path).extension().string();
    for (auto &ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return e;
}

// The returned function holds c by reference, so it must not outlive the console. Progress goes to
// c.err and the counts to c.out, so a caller that captures c.out, as view_model does, still shows
// progress as it happens.
progress_fn progress_to(console &c) {
    return [&c](const std::string &m) { c.err << "tesk-scene: " << m << "\n"; };
}

// A built-in name, or else a file; stem is what the scene's file name is made from.
bool resolve_mesh(const std::string &given, up_axis up, mesh &m, std::string &stem, console &c, std::string &why) {
    // A built-in name wins over a file of the same name, and the up axis plays no part for it.
    if (builtin_mesh(given, m)) {
        stem = given;
        return true;
    }
    if (!is_file(given)) {
        why = "no such file, nor a built-in mesh (" + comma_list(builtin_mesh_names()) + ")";
        return false;
    }
    // "models/Teapot-Large.obj" gives the stem "Teapot-Large", which dos_name later shortens to
    // "teapotla".
    stem = fs::path(given).stem().string();
    return import_mesh(given, up, m, why, progress_to(c));
}

bool resolve_palette(const std::string &given, palette &p, std::string &stem, std::string &why) {
    if (builtin_palette(given, p)) {
        stem = given;
        return true;
    }
    if (!is_file(given)) {
        why = "no such file, nor a built-in palette (" + comma_list(builtin_palette_names()) + ")";
        return false;
    }
    stem = fs::path(given).stem().string();
    return read_palette_file(given, p, why);
}

// An image file turned into a picture, or a picture file taken as it is.
bool resolve_background(const std::string &given, const palette &p, dither_method dither, picture &pic,
                        std::string &stem, std::string &why) {
    if (builtin_background(given, pic)) {
        stem = given;
        return true;
    }
    if (!is_file(given)) {
        why = "no such file, nor a built-in background (" + comma_list(builtin_background_names()) + ")";
        return false;
    }
    stem = fs::path(given).stem().string();
    if (lower_extension(given) == ".pic") {
        std::string bytes;
        if (!read_whole_file(given, bytes, why)) return false;
        // Bytes past picture_bytes are cut off, while a shorter file stays short; show_scene fills
        // the missing rest with entry 0 when it reads such a picture. The palette and the dither
        // method are not used on this path, since the bytes are palette entries already.
        pic.assign(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), picture_bytes));
        return true;
    }
    rgb_image image;
    if (!load_image(given, image, why)) return false;
    // The result depends on the palette, so a caller has to resolve the palette before the
    // background.
    pic = map_to_palette(fit_to_screen(image), p, entry_range{}, dither);
    return true;
}

// Refuses before any work is done when an output is there already.
bool refused(const std::vector<std::string> &paths, bool force, console &c) {
    // free_to_write puts the path into why itself, so no name is added here as bad_input would.
    std::string why;
    if (free_to_write(paths, force, why)) return false;
    c.err << "tesk-scene: " << why << "\n";
    return true;
}

// Writes the files or reports why not.
int write_or_report(const std::vector<output_file> &files, bool force, console &c) {
    std::string why;
    if (write_files(files, force, why)) return exit_ok;
    c.err << "tesk-scene: " << why << "\n";
    return exit_bad_input;
}

std::string format_name(object_format f) { return f == object_format::raw ? "raw" : "3DG1"; }

// Gets the mesh ready for the capacity of who ("tesk_env", "every program") and reports the
// counts before and after.
bool prepare_and_report(mesh &m, const std::string &from, const std::string &to, object_format format, capacity limit,
                        const std::string &who, console &c, std::string &why) {
    preparation r;
    if (!prepare_object(m, format, limit, r, why, progress_to(c))) return false;
    c.out << from << ": " << r.points_before << " vertices, " << r.triangles_before << " faces -> " << to << ": "
          << r.points_after << " vertices, " << r.triangles_after << " faces (" << format_name(format) << "; " << who
          << " loads at most " << limit.vertices << " vertices, " << limit.faces << " faces)\n";
    // Printed only when something was turned, so a mesh with the right winding gets no such line.
    if (r.turned > 0) c.out << "  " << r.turned << " faces turned to face outward\n";
    // A mesh that was closed before and is open after gets both this line and the note below; one
    // that was open from the start gets only the note.
    if (r.closed_before && !r.closed_after) c.out << "  warning: the surface was closed and is no longer\n";
    if (!r.closed_after) c.out << "  note: the surface is open; its inside shows through the holes\n";
    return true;
}

}  // namespace

// The mesh, palette and background are resolved and the mesh fitted to the limits before the
// folder is created, so a bad argument or a mesh that cannot be prepared leaves no new folder
// behind.
int make_scene(const new_options &o, console &c) {
    std::string why, mesh_stem, palette_stem, background_stem;
    mesh m;
    if (!resolve_mesh(o.mesh, o.up, m, mesh_stem, c, why)) return bad_input(c, o.mesh, why);
    palette pal;
    if (!resolve_palette(o.palette, pal, palette_stem, why)) return bad_input(c, o.palette, why);
    picture pic;
    if (!resolve_background(o.background, pal, o.dither, pic, background_stem, why))
        return bad_input(c, o.background, why);

    scene_config config;
    config.format = o.format;
    // The extensions differ from each other and from "cfg", so the names cannot clash even when
    // all stems are equal: "gold" as mesh and palette would give gold.3dg and gold.pal.
    config.object = dos_name(mesh_stem, o.format == object_format::raw ? "raw" : "3dg");
    config.picture = dos_name(background_stem, "pic");
    config.palette = dos_name(palette_stem, "pal");
    fs::path dir(o.dir);
    auto in_dir = [&](const std::string &name) { return (dir / name).string(); };
    // The output names come from the stems, so this check has to wait for the three resolve calls,
    // but it still precedes the preparation of the mesh.
    if (refused({in_dir("phong.cfg"), in_dir(config.object), in_dir(config.picture), in_dir(config.palette)}, o.force, c))
        return exit_bad_input;
    // The scene is not tied to one program, so the limit is that of the whole family; convert_mesh
    // takes the limit of the program named in its options instead.
    if (!prepare_and_report(m, o.mesh, config.object, o.format, family_capacity(o.format), "every program", c, why))
        return bad_input(c, o.mesh, why);

    std::error_code ec;
    // A folder that exists already is no error here; missing parents are made too.
    fs::create_directories(dir, ec);
    if (ec) return bad_input(c, o.dir, "cannot be made (" + ec.message() + ")");
    int status = write_or_report({{in_dir("phong.cfg"), config_text(config)},
                                  {in_dir(config.object), object_file_text(m, o.format)},
                                  {in_dir(config.picture), std::string(pic.begin(), pic.end())},
                                  {in_dir(config.palette), std::string(pal.begin(), pal.end())}},
                                 o.force, c);
    // view_model drops the report line that starts with "scene written to ", so a change to these
    // words must be made there as well, or the temporary folder's path appears in its output.
    if (status == exit_ok)
        c.out << "scene written to " << o.dir << ": phong.cfg, " << config.object << ", " << config.picture << ", "
              << config.palette << "\n";
    return status;
}

int convert_mesh(const mesh_options &o, console &c) {
    // Comes before the import, so an existing output is refused without reading the mesh;
    // write_files repeats the check just before writing.
    if (refused({o.out}, o.force, c)) return exit_bad_input;
    std::string why, stem;
    mesh m;
    if (!resolve_mesh(o.in, o.up, m, stem, c, why)) return bad_input(c, o.in, why);
    capacity limit{};
    program_capacity(o.program, o.format, limit);
    if (!prepare_and_report(m, o.in, o.out, o.format, limit, o.program, c, why)) return bad_input(c, o.in, why);
    // Only the last part of the path is judged, because phong.cfg holds bare names. The file is
    // written either way: "big-spaceship.3dg" works as an output but draws the warning.
    std::string name = fs::path(o.out).filename().string();
    if (!obeys_name_rule(name))
        c.err << "tesk-scene: warning: phong.cfg cannot name " << name
              << " (letters, digits and full stops, at most 12 characters)\n";
    return write_or_report({{o.out, object_file_text(m, o.format)}}, o.force, c);
}

int convert_picture(const picture_options &o, console &c) {
    if (refused({o.out}, o.force, c)) return exit_bad_input;
    std::string why, stem;
    palette pal;
    if (!resolve_palette(o.palette, pal, stem, why)) return bad_input(c, o.palette, why);
    rgb_image image;
    if (!load_image(o.in, image, why)) return bad_input(c, o.in, why);
    // Unlike a scene's background, the picture may be limited to a range of palette entries, which
    // the report below repeats.
    picture pic = map_to_palette(fit_to_screen(image), pal, o.entries, o.dither);
    int status = write_or_report({{o.out, std::string(pic.begin(), pic.end())}}, o.force, c);
    if (status == exit_ok)
        c.out << o.in << ": " << image.width << " x " << image.height << " -> " << o.out << ": 320 x 200, entries "
              << o.entries.first << " to " << o.entries.last << "\n";
    return status;
}

int write_builtin_palette(const std::string &name, const std::string &out, bool force, console &c) {
    palette pal;
    if (!builtin_palette(name, pal))
        return bad_input(c, name, "not a built-in palette (" + comma_list(builtin_palette_names()) + ")");
    return write_or_report({{out, std::string(pal.begin(), pal.end())}}, force, c);
}

// Works from the files of a finished scene; the object is not opened, so a scene with a missing
// mesh can still be shown.
int show_scene(const std::string &dir, const std::string &out, bool force, console &c) {
    if (refused({out}, force, c)) return exit_bad_input;
    scene_config config;
    std::string why;
    std::string cfg = (fs::path(dir) / "phong.cfg").string();
    if (!read_scene_config(dir, config, why)) return bad_input(c, cfg, why);
    std::string pic_path = (fs::path(dir) / config.picture).string();
    std::string bytes;
    // name_in returns an empty name when the line starts with a character it does not accept. The
    // path would then be the folder itself, so the empty name is tested before reading.
    if (config.picture.empty() || !read_whole_file(pic_path, bytes, why)) return bad_input(c, pic_path, "cannot be opened");
    // As in the programs: a short picture leaves the rest of the screen at entry 0.
    picture pic(picture_bytes, 0);
    std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), picture_bytes), pic.begin());
    palette pal;
    std::string pal_path = (fs::path(dir) / config.palette).string();
    if (config.palette.empty()) return bad_input(c, pal_path, "cannot be opened");
    if (!read_palette_file(pal_path, pal, why)) return bad_input(c, pal_path, why);
    unsigned char dac[768];
    // Integer division brings 0 to 255 down to the six-bit range of a VGA DAC: 255 becomes 63, and
    // 100 to 103 all become 25.
    for (int k = 0; k < 768; k++) dac[k] = pal[k] / 4;
    // This does not go through write_files, so the call to refused at the top is what enforces
    // force here.
    if (!write_indexed_png(out, pic.data(), picture_width, picture_height, dac, &why)) return bad_input(c, out, why);
    return exit_ok;
}
