// What each subcommand of tesk-scene does, from parsed options to files and an exit status.
#include "scene_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "indexed_png.h"
#include "scene_background.h"
#include "scene_builtin_meshes.h"
#include "scene_files.h"
#include "scene_folder.h"
#include "scene_named.h"
#include "scene_palette.h"

namespace fs = std::filesystem;

namespace {

int bad_input(console &c, const std::string &what, const std::string &problem) {
    c.err << "tesk-scene: " << what << ": " << problem << "\n";
    return exit_bad_input;
}

// True when given names a regular file; otherwise why says what it is instead: nothing (nor
// one of the built-ins kind names), a FIFO, a folder, ...
bool is_input_file(const std::string &given, const std::string &kind, const std::vector<std::string> &builtins,
                   std::string &why) {
    std::error_code ec;
    fs::file_status st = fs::status(given, ec);
    if (st.type() == fs::file_type::not_found) {
        why = "no such file, nor a built-in " + kind + " (" + comma_list(builtins) + ")";
        return false;
    }
    int fd = open_regular_file(given, why);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::string lower_extension(const std::string &path) {
    std::string e = fs::path(path).extension().string();
    for (auto &ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return e;
}

progress_fn progress_to(console &c) {
    return [&c](const std::string &m) { c.err << "tesk-scene: " << m << "\n"; };
}

// A built-in name, or else a file; stem is what the scene's file name is made from.
bool resolve_mesh(const std::string &given, up_axis up, mesh &m, std::string &stem, console &c, std::string &why) {
    if (builtin_mesh(given, m)) {
        stem = given;
        return true;
    }
    if (!is_input_file(given, "mesh", builtin_mesh_names(), why)) return false;
    stem = fs::path(given).stem().string();
    return import_mesh(given, up, m, why, progress_to(c));
}

bool resolve_palette(const std::string &given, palette &p, std::string &stem, std::string &why) {
    if (builtin_palette(given, p)) {
        stem = given;
        return true;
    }
    if (!is_input_file(given, "palette", builtin_palette_names(), why)) return false;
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
    if (!is_input_file(given, "background", builtin_background_names(), why)) return false;
    stem = fs::path(given).stem().string();
    if (lower_extension(given) == ".pic") {
        std::string bytes;
        if (!read_file_start(given, picture_bytes, false, bytes, why)) return false;
        pic.assign(bytes.begin(), bytes.end());
        return true;
    }
    rgb_image image;
    if (!load_image(given, image, why)) return false;
    pic = map_to_palette(fit_to_screen(image), p, entry_range{}, dither);
    return true;
}

// Refuses before any work is done when an output is there already.
bool refused(const std::vector<std::string> &paths, bool force, console &c) {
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
    if (r.repeats_dropped > 0)
        c.out << "  " << r.repeats_dropped << " faces dropped that repeat another face's corners\n";
    if (r.turned > 0) c.out << "  " << r.turned << " faces turned to face outward\n";
    if (r.closed_before && !r.closed_after) c.out << "  warning: the surface was closed and is no longer\n";
    if (!r.closed_after) c.out << "  note: the surface is open; its inside shows through the holes\n";
    std::vector<std::string> reasons = poor_result(r, limit);
    if (!reasons.empty()) {
        c.err << "tesk-scene: warning: " << from << " may be hard to recognise once simplified for " << who << ":";
        for (size_t k = 0; k < reasons.size(); k++) c.err << (k ? ";" : "") << " " << reasons[k];
        c.err << "\n";
    }
    return true;
}

}  // namespace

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
    config.object = dos_name(mesh_stem, o.format == object_format::raw ? "raw" : "3dg");
    config.picture = dos_name(background_stem, "pic");
    config.palette = dos_name(palette_stem, "pal");
    fs::path dir(o.dir);
    auto in_dir = [&](const std::string &name) { return (dir / name).string(); };
    if (refused({in_dir("phong.cfg"), in_dir(config.object), in_dir(config.picture), in_dir(config.palette)}, o.force,
                c))
        return exit_bad_input;
    if (!prepare_and_report(m, o.mesh, config.object, o.format, family_capacity(o.format), "every program", c, why))
        return bad_input(c, o.mesh, why);

    std::vector<std::string> made;
    if (!make_folders(o.dir, made, why)) {
        c.err << "tesk-scene: " << why << "\n";
        return exit_bad_input;
    }
    int status = write_or_report({{in_dir("phong.cfg"), config_text(config)},
                                  {in_dir(config.object), object_file_text(m, o.format)},
                                  {in_dir(config.picture), std::string(pic.begin(), pic.end())},
                                  {in_dir(config.palette), std::string(pal.begin(), pal.end())}},
                                 o.force, c);
    if (status != exit_ok) {
        remove_folders(made);  // nothing of the scene stays, not even its folder
        return status;
    }
    c.out << "scene written to " << o.dir << ": phong.cfg, " << config.object << ", " << config.picture << ", "
          << config.palette << "\n";
    return status;
}

int convert_mesh(const mesh_options &o, console &c) {
    if (refused({o.out}, o.force, c)) return exit_bad_input;
    std::string why, stem;
    mesh m;
    if (!resolve_mesh(o.in, o.up, m, stem, c, why)) return bad_input(c, o.in, why);
    capacity limit{};
    program_capacity(o.program, o.format, limit);
    if (!prepare_and_report(m, o.in, o.out, o.format, limit, o.program, c, why)) return bad_input(c, o.in, why);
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

int show_scene(const std::string &dir, const std::string &out, bool force, console &c) {
    if (refused({out}, force, c)) return exit_bad_input;
    scene_config config;
    std::string why;
    std::string cfg = (fs::path(dir) / "phong.cfg").string();
    if (!read_scene_config(dir, config, why)) return bad_input(c, cfg, why);
    std::string pic_path = (fs::path(dir) / config.picture).string();
    std::string bytes;
    // As the programs do, only the first 64000 bytes are read; a short picture leaves the rest of
    // the screen at entry 0.
    if (config.picture.empty()) return bad_input(c, pic_path, "cannot be opened (phong.cfg names no picture)");
    if (!read_file_start(pic_path, picture_bytes, false, bytes, why)) return bad_input(c, pic_path, why);
    picture pic(picture_bytes, 0);
    std::copy(bytes.begin(), bytes.end(), pic.begin());
    palette pal;
    std::string pal_path = (fs::path(dir) / config.palette).string();
    if (config.palette.empty()) return bad_input(c, pal_path, "cannot be opened (phong.cfg names no palette)");
    if (!read_palette_file(pal_path, pal, why)) return bad_input(c, pal_path, why);
    unsigned char dac[768];
    for (int k = 0; k < 768; k++) dac[k] = pal[k] / 4;
    // Made in memory first, so that the file is written whole or not at all.
    char *png = nullptr;
    size_t png_size = 0;
    std::FILE *memory = open_memstream(&png, &png_size);
    if (!memory) return bad_input(c, out, "cannot be made (out of memory)");
    bool made = write_indexed_png(memory, out, pic.data(), picture_width, picture_height, dac, &why);
    made = std::fclose(memory) == 0 && made;
    std::string png_bytes = made ? std::string(png, png_size) : std::string();
    std::free(png);
    if (!made) return bad_input(c, out, "cannot be made");
    return write_or_report({{out, png_bytes}}, force, c);
}
