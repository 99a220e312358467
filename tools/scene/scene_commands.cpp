// What each subcommand of tesk-scene does, from parsed options to files and an exit status.
#include "scene_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "indexed_png.h"
#include "scene_files.h"
#include "scene_folder.h"
#include "scene_named.h"
#include "scene_palette.h"
#include "scene_sources.h"

namespace fs = std::filesystem;

namespace {

// Refuses before any work is done when an output is there already.
bool refused(const std::vector<std::string> &paths, bool force, console &c) {
    std::string why;
    // The sense turns round here: true from free_to_write means that refused returns false and the
    // command goes on. This is only the early check; force is passed again to write_files when the
    // files are written.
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

}  // namespace

// Composes the whole scene in memory first, and only then makes the folder and writes the files,
// so a failure while composing leaves the disk untouched.
int make_scene(const new_options &o, console &c) {
    fs::path dir(o.dir);
    auto in_dir = [&](const std::string &name) { return (dir / name).string(); };
    std::vector<output_file> files;
    int status = compose_scene(
        o, c,
        [&](const std::vector<std::string> &names) {
            // The names arrive without a folder and are joined to o.dir before the check.
            // Returning false tells compose_scene that an output is in the way; refused has
            // already printed the reason.
            std::vector<std::string> paths;
            for (const auto &name : names) paths.push_back(in_dir(name));
            return !refused(paths, o.force, c);
        },
        files);
    if (status != exit_ok) return status;
    std::string names;
    for (auto &f : files) {
        // The bare name has to be collected before the next statement puts the folder in front of
        // it: for folder s, phong.cfg goes into the message as it is, while f.path becomes
        // s/phong.cfg.
        names += (names.empty() ? "" : ", ") + f.path;
        f.path = in_dir(f.path);
    }

    // From the first folder made to the last file written: a signal then ends the tool after.
    const stop_signals_held held;
    // Only this list is handed to remove_folders after a failed write, never o.dir itself, so the
    // clean-up is limited to what make_folders recorded.
    std::vector<std::string> made;
    std::string why;
    if (!make_folders(o.dir, made, why)) {
        c.err << "tesk-scene: " << why << "\n";
        return exit_bad_input;
    }
    status = write_or_report(files, o.force, c);
    if (status != exit_ok) {
        remove_folders(made);  // nothing of the scene stays, not even its folder
        return status;
    }
    c.out << "scene written to " << o.dir << ": " << names << "\n";
    return status;
}

// Loads the mesh, fits it to the limits of the chosen program and format, and writes it as object
// text. The output is checked first, so that a long conversion is not spent on a file that may not
// be replaced.
int convert_mesh(const mesh_options &o, console &c) {
    if (refused({o.out}, o.force, c)) return exit_bad_input;
    std::string why, stem;
    mesh m;
    if (!resolve_mesh(o.in, o.up, m, stem, c, why)) return bad_input(c, o.in, why);
    capacity limit{};
    program_capacity(o.program, o.format, limit);
    if (!prepare_and_report(m, o.in, o.out, o.format, limit, o.program, c, why)) return bad_input(c, o.in, why);
    std::string name = fs::path(o.out).filename().string();
    // Only a warning, since the file can still be renamed later. The last part of the path alone
    // is tested: out/mybigtorus.asc is judged as mybigtorus.asc, whose 14 characters are too many
    // for phong.cfg.
    if (!obeys_name_rule(name))
        c.err << "tesk-scene: warning: phong.cfg cannot name " << name
              << " (letters, digits and full stops, at most 12 characters)\n";
    return write_or_report({{o.out, object_file_text(m, o.format)}}, o.force, c);
}

// The palette is resolved before the image is read because the mapping chooses among its colours;
// each failure names the input that caused it.
int convert_picture(const picture_options &o, console &c) {
    if (refused({o.out}, o.force, c)) return exit_bad_input;
    std::string why, stem;
    palette pal;
    if (!resolve_palette(o.palette, pal, stem, why)) return bad_input(c, o.palette, why);
    rgb_image image;
    if (!load_image(o.in, image, why)) return bad_input(c, o.in, why);
    picture pic = map_to_palette(fit_to_screen(image), pal, o.entries, o.dither);
    // The picture is written as bare bytes, one palette index a pixel with no header, which is the
    // form show_scene reads back.
    int status = write_or_report({{o.out, std::string(pic.begin(), pic.end())}}, o.force, c);
    if (status == exit_ok)
        c.out << o.in << ": " << image.width << " x " << image.height << " -> " << o.out << ": 320 x 200, entries "
              << o.entries.first << " to " << o.entries.last << "\n";
    return status;
}

// Does without the early check of the other commands, as there is no long work to save; an
// existing output is left to write_files, which is given force.
int write_builtin_palette(const std::string &name, const std::string &out, bool force, console &c) {
    palette pal;
    if (!builtin_palette(name, pal))
        return bad_input(c, name, "not a built-in palette (" + comma_list(builtin_palette_names()) + ")");
    return write_or_report({{out, std::string(pal.begin(), pal.end())}}, force, c);
}

// Draws the scene's background picture, not its object, as a PNG: phong.cfg gives the names of the
// picture and palette, and both are read from the same folder.
int show_scene(const std::string &dir, const std::string &out, bool force, console &c) {
    if (refused({out}, force, c)) return exit_bad_input;
    scene_config config;
    std::string why;
    std::string cfg = (fs::path(dir) / "phong.cfg").string();
    if (!read_scene_config(dir, config, why)) return bad_input(c, cfg, why);
    // An empty name would make this the path of the folder itself, which is why config.picture is
    // tested before the file is read.
    std::string pic_path = (fs::path(dir) / config.picture).string();
    std::string bytes;
    // As the programs do, only the first 64000 bytes are read; a short picture leaves the rest of
    // the screen at entry 0.
    if (config.picture.empty()) return bad_input(c, pic_path, "cannot be opened (phong.cfg names no picture)");
    if (!read_file_start(pic_path, picture_bytes, false, bytes, why)) return bad_input(c, pic_path, why);
    // Filled with zeros at full size before the copy, which relies on read_file_start returning at
    // most picture_bytes. A file of 1000 bytes sets three rows and 40 pixels of the fourth.
    picture pic(picture_bytes, 0);
    std::copy(bytes.begin(), bytes.end(), pic.begin());
    palette pal;
    std::string pal_path = (fs::path(dir) / config.palette).string();
    if (config.palette.empty()) return bad_input(c, pal_path, "cannot be opened (phong.cfg names no palette)");
    if (!read_palette_file(pal_path, pal, why)) return bad_input(c, pal_path, why);
    unsigned char dac[768];
    // Brings 256 colours of three components from the range 0 to 255 down to 0 to 63; the division
    // drops the remainder, so 252 to 255 all become 63.
    for (int k = 0; k < 768; k++) dac[k] = pal[k] / 4;
    // Made in memory first, so that the file is written whole or not at all.
    char *png = nullptr;
    size_t png_size = 0;
    std::FILE *memory = open_memstream(&png, &png_size);
    if (!memory) return bad_input(c, out, "cannot be made (out of memory)");
    bool made = write_indexed_png(memory, out, pic.data(), picture_width, picture_height, dac, &why);
    // The fclose stands first so that it runs even when the PNG failed; png and png_size can be
    // relied on only after the stream is flushed or closed.
    made = std::fclose(memory) == 0 && made;
    // The size is given because PNG data contains zero bytes, at which a plain C string would end.
    // The copy must come before the free below, as the buffer belongs to the caller.
    std::string png_bytes = made ? std::string(png, png_size) : std::string();
    std::free(png);
    if (!made) return bad_input(c, out, "cannot be made");
    return write_or_report({{out, png_bytes}}, force, c);
}
