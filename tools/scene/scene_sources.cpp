// A scene's sources resolved, its mesh prepared and reported, and a new scene's files composed.
#include "scene_sources.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "scene_background.h"
#include "scene_builtin_meshes.h"
#include "scene_folder.h"
#include "scene_named.h"

namespace fs = std::filesystem;

namespace {

// True when given names a regular file; otherwise why says what it is instead: nothing (nor
// one of the built-ins kind names), a FIFO, a folder, ...
bool is_input_file(const std::string &given, const std::string &kind, const std::vector<std::string> &builtins,
                   std::string &why) {
    // The error_code overload keeps fs::status from throwing. Only a path that does not exist gets
    // the message listing the built-ins; a status that fails otherwise, such as for a folder that
    // may not be searched, has another type and goes on to the open below, which supplies its own
    // why.
    std::error_code ec;
    fs::file_status st = fs::status(given, ec);
    if (st.type() == fs::file_type::not_found) {
        why = "no such file, nor a built-in " + kind + " (" + comma_list(builtins) + ")";
        return false;
    }
    // The descriptor serves only as the test and is closed at once; the callers read the file
    // again by its path.
    int fd = open_regular_file(given, why);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold in a non-ASCII name. "BACK.PIC" gives ".pic"; a name without a dot gives
// an empty string.
std::string lower_extension(const std::string &path) {
    std::string e = fs::path(path).extension().string();
    for (auto &ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return e;
}

// The function returned keeps a reference to c, so it must not outlive the console.
progress_fn progress_to(console &c) {
    return [&c](const std::string &m) { c.err << "tesk-scene: " << m << "\n"; };
}

std::string format_name(object_format f) { return f == object_format::raw ? "raw" : "3DG1"; }

}  // namespace

int bad_input(console &c, const std::string &what, const std::string &problem) {
    c.err << "tesk-scene: " << what << ": " << problem << "\n";
    return exit_bad_input;
}

bool resolve_mesh(const std::string &given, up_axis up, mesh &m, std::string &stem, console &c, std::string &why,
                  const import_limits &limits) {
    // Built-in names are tried first, so a file of the same name is not looked at.
    if (builtin_mesh(given, m)) {
        stem = given;
        return true;
    }
    if (!is_input_file(given, "mesh", builtin_mesh_names(), why)) return false;
    // Drops the folders and the last extension only: "models/duck.v2.obj" gives "duck.v2". Making
    // that fit a DOS name is left to compose_scene.
    stem = fs::path(given).stem().string();
    return import_mesh(given, up, m, why, progress_to(c), limits);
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

bool resolve_background(const std::string &given, const palette &p, dither_method dither, picture &pic,
                        std::string &stem, std::string &why, const import_limits &limits) {
    // Neither p nor dither plays a part for a built-in background; they matter only for an image
    // file.
    if (builtin_background(given, pic)) {
        stem = given;
        return true;
    }
    if (!is_input_file(given, "background", builtin_background_names(), why)) return false;
    stem = fs::path(given).stem().string();
    // The extension alone decides, in either case of letters, whether the bytes are taken as
    // palette indices or decoded as an image.
    if (lower_extension(given) == ".pic") {
        std::string bytes;
        if (!read_file_start(given, picture_bytes, false, bytes, why)) return false;
        pic.assign(bytes.begin(), bytes.end());
        return true;
    }
    rgb_image image;
    if (!load_image(given, image, why, limits)) return false;
    // Fitted to the screen first, so that the dithering works on the final pixels and is not
    // resampled afterwards.
    pic = map_to_palette(fit_to_screen(image), p, entry_range{}, dither);
    return true;
}

bool prepare_and_report(mesh &m, const std::string &from, const std::string &to, object_format format, capacity limit,
                        const std::string &who, console &c, std::string &why) {
    preparation r;
    // Changes m in place and fills r. Progress goes to c.err, which leaves c.out with the report
    // alone, and a failure returns before any of the report is written.
    if (!prepare_object(m, format, limit, r, why, progress_to(c))) return false;
    c.out << from << ": " << r.points_before << " vertices, " << r.triangles_before << " faces -> " << to << ": "
          << r.points_after << " vertices, " << r.triangles_after << " faces (" << format_name(format) << "; " << who
          << " loads at most " << limit.vertices << " vertices, " << limit.faces << " faces)\n";
    if (r.repeats_dropped > 0)
        c.out << "  " << r.repeats_dropped << " faces dropped that repeat another face's corners\n";
    if (r.turned > 0) c.out << "  " << r.turned << " faces turned to face outward\n";
    // A surface that simplification opened gets both this warning and the note below; one that was
    // open from the start gets only the note.
    if (r.closed_before && !r.closed_after) c.out << "  warning: the surface was closed and is no longer\n";
    if (!r.closed_after)
        c.out << "  note: the surface is open; the background shows through its holes (the inside is never drawn)\n";
    // No reasons means no warning. Otherwise they share one line: two reasons a and b are written
    // as ": a; b".
    std::vector<std::string> reasons = poor_result(r, limit);
    if (!reasons.empty()) {
        c.err << "tesk-scene: warning: " << from << " may be hard to recognise once simplified for " << who << ":";
        for (size_t k = 0; k < reasons.size(); k++) c.err << (k ? ";" : "") << " " << reasons[k];
        c.err << "\n";
    }
    return true;
}

int compose_scene(const new_options &o, console &c,
                  const std::function<bool(const std::vector<std::string> &names)> &names_free,
                  std::vector<output_file> &files) {
    std::string why, mesh_stem, palette_stem, background_stem;
    // A folder that holds a scene already is refused before the model is read, which can take long.
    if (!names_free({"phong.cfg"})) return exit_bad_input;
    // The same limits, with the caller's stop, govern both the mesh import and the image decoding.
    import_limits limits;
    limits.stop = o.stop;
    mesh m;
    if (!resolve_mesh(o.mesh, o.up, m, mesh_stem, c, why, limits)) return bad_input(c, o.mesh, why);
    palette pal;
    // The palette has to be resolved before the background, since an image is mapped onto its
    // colours.
    if (!resolve_palette(o.palette, pal, palette_stem, why)) return bad_input(c, o.palette, why);
    picture pic;
    if (!resolve_background(o.background, pal, o.dither, pic, background_stem, why, limits))
        return bad_input(c, o.background, why);

    scene_config config;
    config.format = o.format;
    config.object = dos_name(mesh_stem, o.format == object_format::raw ? "raw" : "3dg");
    config.picture = dos_name(background_stem, "pic");
    config.palette = dos_name(palette_stem, "pal");
    // The second check covers all four names, known only now that the stems are, and still comes
    // before the simplification, which can be slow.
    if (!names_free({"phong.cfg", config.object, config.picture, config.palette})) return exit_bad_input;
    if (!prepare_and_report(m, o.mesh, config.object, o.format, family_capacity(o.format), "every program", c, why))
        return bad_input(c, o.mesh, why);
    // Filled only once everything has succeeded; an earlier return leaves files as the caller
    // passed it. The names are the ones written into phong.cfg, so the two cannot disagree.
    files = {{"phong.cfg", config_text(config)},
             {config.object, object_file_text(m, o.format)},
             {config.picture, std::string(pic.begin(), pic.end())},
             {config.palette, std::string(pal.begin(), pal.end())}};
    return exit_ok;
}
