// tesk-scene: makes scene folders for the four viewers; the command line and its help.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "launch.h"
#include "long_option.h"
#include "scene_background.h"
#include "scene_builtin_meshes.h"
#include "scene_commands.h"
#include "scene_named.h"
#include "scene_numbers.h"
#include "scene_palette.h"
#include "view_command.h"

namespace {

// Turns a command line into one call of a scene command and its result into the exit status. run
// answers help first, then parse sorts the remaining arguments by the command's syntax, take lays
// checked values over the defaults of an options struct, and the command's function does the work.
// Every usage problem is reported where it is found and travels back as a status, which main
// passes through with_output_checked last. The text below is built before main starts, so
// program_names() must already work during static initialisation.
const std::string overview =
    "usage: tesk-scene COMMAND ARGUMENTS...\n"
    "\n"
    "Makes scene folders for " +
    comma_list(program_names()) +
    ": a phong.cfg, an object\n"
    "file, a 320 x 200 background picture and a palette.\n"
    "\n"
    "commands:\n"
    "  new      write a ready scene folder\n"
    "  mesh     import a mesh (OBJ, STL, PLY, glTF 2, 3DS, ...) into an object file\n"
    "  picture  turn an image into a background picture for a palette\n"
    "  palette  write a built-in palette\n"
    "  show     draw a scene's background through its palette into a PNG\n"
    "  view     open a model in one of the programs, in a window\n"
    "\n"
    "'tesk-scene COMMAND --help' describes each. Exit status: 0 done, 1 bad input, 2 bad usage.\n"
    "No command replaces an existing file unless given --force.\n";

// What each program loads, one line each, for the help of --program.
std::string capacities_of_programs() {
    std::string lines;
    for (const std::string &name : program_names()) {
        // The names come from program_names() itself, so the lookup's result is not checked,
        // unlike for a name typed by the user in run.
        capacity tdg1{}, raw{};
        program_capacity(name, object_format::tdg1, tdg1);
        program_capacity(name, object_format::raw, raw);
        // Each line brings its own newline, because help_of goes on with the --up line directly
        // after the text returned here.
        lines += "                       " + name + ": 3DG1 " + std::to_string(tdg1.vertices) + " vertices, " +
                 std::to_string(tdg1.faces) + " faces; raw " + std::to_string(raw.vertices) + ", " +
                 std::to_string(raw.faces) + "\n";
    }
    return lines;
}

// The help of one command, or an empty string for a name that is no command. run relies on that
// empty string to tell whether a command exists, so a command without a text here is refused
// before its branch is reached. The lists of built-ins and programs are taken from their tables at
// each call; the defaults named in the text are written out by hand and have to follow the options
// structs.
std::string help_of(const std::string &command) {
    if (command == "new")
        return "usage: tesk-scene new DIR [--mesh NAME|FILE] [--format 3dg1|raw] [--palette NAME|FILE]\n"
               "                      [--background NAME|FILE] [--up y|z] [--dither fs|ordered|none] [--force]\n"
               "\n"
               "Writes DIR/phong.cfg and the three files it names (8.3 names made from the sources'\n"
               "names), making DIR if needed. The mesh is prepared as by 'tesk-scene mesh', within the\n"
               "limits of every program.\n"
               "\n"
               "  --mesh NAME|FILE        a built-in mesh or a mesh file (default torus)\n"
               "                          built-ins: " +
               comma_list(builtin_mesh_names()) +
               "\n"
               "  --format 3dg1|raw       object format (default 3dg1)\n"
               "  --palette NAME|FILE     a built-in palette or a 768-byte palette file (default gold)\n"
               "                          built-ins: " +
               comma_list(builtin_palette_names()) +
               "\n"
               "  --background NAME|FILE  a built-in background drawn in the spare entries 251 to 255, a\n"
               "                          64000-byte .pic file, or an image (PNG, JPEG, BMP, GIF) mapped\n"
               "                          onto the whole palette (default gradient)\n"
               "                          built-ins: " +
               comma_list(builtin_background_names()) +
               "\n"
               "  --up y|z                the mesh file's up axis (default y; many STL files use z)\n"
               "  --dither fs|ordered|none  dithering of an image background (default fs)\n"
               "  --force                 replace files that exist\n";
    if (command == "mesh")
        return "usage: tesk-scene mesh IN OUT [--format 3dg1|raw] [--program NAME] [--up y|z] [--force]\n"
               "\n"
               "Imports IN (OBJ, STL, PLY, glTF 2, 3DS and the other formats assimp reads, or a built-in\n"
               "mesh name), triangulates and welds it, winds it so that the faces seen from outside are\n"
               "the ones the programs draw, simplifies it until it fits the program, centres it and\n"
               "scales it so that it stays on screen at every rotation. The front of the model (+z with\n"
               "y up) faces the viewer at rest. Reports the vertex and face counts before and after,\n"
               "and warns when the simplified model may be hard to recognise.\n"
               "\n"
               "  --format 3dg1|raw  object format (default: raw when OUT ends in .raw, else 3dg1)\n"
               "  --program NAME     whose limits to meet (default tesk_env):\n" +
               capacities_of_programs() +
               "  --up y|z           the file's up axis (default y; many STL files use z)\n"
               "  --force            replace OUT if it exists\n";
    if (command == "picture")
        return "usage: tesk-scene picture IN OUT.pic --palette NAME|FILE [--dither fs|ordered|none]\n"
               "                          [--entries FIRST-LAST] [--force]\n"
               "\n"
               "Turns an image (PNG, JPEG, BMP, GIF) into a 64000-byte background picture: the middle of\n"
               "the image cut to the 4:3 shape of the screen, resampled to 320 x 200, each pixel mapped\n"
               "to the nearest palette colour. Images of more than 64 megapixels are refused.\n"
               "\n"
               "  --palette NAME|FILE      a built-in palette or a palette file (required)\n"
               "  --dither fs|ordered|none  Floyd-Steinberg (default), 8 x 8 ordered, or none\n"
               "  --entries FIRST-LAST     palette entries to use (default 0-255; 251-255 keeps the\n"
               "                           background apart from the object's shades)\n"
               "  --force                  replace OUT.pic if it exists\n";
    if (command == "palette")
        return "usage: tesk-scene palette NAME OUT.pal [--force]\n"
               "\n"
               "Writes a built-in palette: entries 0 (unlit) to 250 (highlight, also the lamp marker) a\n"
               "smooth shading ramp, 251 to 255 five background shades from dark to light.\n"
               "built-ins: " +
               comma_list(builtin_palette_names()) +
               "\n"
               "\n"
               "  --force  replace OUT.pal if it exists\n";
    // This text is kept beside view_model, where it marks the default program from view_options.
    if (command == "view") return view_help();
    if (command == "show")
        return "usage: tesk-scene show DIR OUT.png [--force]\n"
               "\n"
               "Reads DIR/phong.cfg and draws the background picture through the palette into an\n"
               "indexed PNG, as the programs would show it.\n"
               "\n"
               "  --force  replace OUT.png if it exists\n";
    return "";
}

// The options a command takes; the ones in `valued` need a value.
struct command_syntax {
    // Names stand without their leading dashes, as split_long_option returns them and as the
    // messages expect when they put "--" in front.
    std::set<std::string> valued;
    std::set<std::string> flags;
    // An exact count: parse refuses fewer as well as more.
    size_t positionals;
};

// What parse found, with nothing filled in for options that were not given. A missing key in
// values means that the default in the options struct stands, so run tests count before it uses
// [], which would insert an empty string.
struct parsed {
    std::vector<std::string> positionals;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
};

// Reports on standard error and hands back exit_usage, so that a caller can report and return, or
// set its status, in one statement.
int usage(const std::string &command, const std::string &problem) {
    std::cerr << "tesk-scene " << command << ": " << problem << "\nTry 'tesk-scene " << command << " --help'.\n";
    return exit_usage;
}

// Fills p from the arguments after the command; false after reporting a usage problem.
bool parse(const std::string &command, const command_syntax &syntax, int argc, char **argv, parsed &p, int &status) {
    // argv[1] is the command itself, so its arguments start at 2. A failure can leave p partly
    // filled; the callers return at once and do not look at it.
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        // Only "--" with something after it is an option. A lone "-", a lone "--" and short forms
        // such as "-f" count as positionals, so "new -f scene" ends in "too many arguments".
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            auto [name, value, has_value] = split_long_option(a);
            // A flag with a value attached does not match here, nor among the valued options, and
            // so ends as an unknown option.
            if (syntax.flags.count(name) && !has_value) {
                p.flags.insert(name);
            } else if (syntax.valued.count(name)) {
                if (!has_value) {
                    if (i + 1 >= argc) {
                        status = usage(command, "--" + name + " needs a value");
                        return false;
                    }
                    // The next argument is taken whatever it looks like: in "--mesh --force" the
                    // mesh is called "--force" and the flag is not set. Stepping i keeps the value
                    // from being read again as a positional.
                    value = argv[++i];
                }
                // An option given twice keeps its last value.
                p.values[name] = value;
            } else {
                status = usage(command, "unknown option " + a);
                return false;
            }
        } else {
            p.positionals.push_back(a);
        }
    }
    if (p.positionals.size() != syntax.positionals) {
        status = usage(command, p.positionals.size() < syntax.positionals ? "missing arguments" : "too many arguments");
        return false;
    }
    return true;
}

// This and the other choose functions share the signature that take calls. They compare the whole
// word, case included, and leave the target as it was when they return false.
bool choose_format(const std::string &v, object_format &f) {
    if (v == "3dg1")
        f = object_format::tdg1;
    else if (v == "raw")
        f = object_format::raw;
    else
        return false;
    return true;
}

bool choose_up(const std::string &v, up_axis &u) {
    if (v == "y")
        u = up_axis::y;
    else if (v == "z")
        u = up_axis::z;
    else
        return false;
    return true;
}

bool choose_dither(const std::string &v, dither_method &d) {
    if (v == "fs")
        d = dither_method::floyd_steinberg;
    else if (v == "ordered")
        d = dither_method::ordered;
    else if (v == "none")
        d = dither_method::none;
    else
        return false;
    return true;
}

// Reads FIRST-LAST, both ends included and within 0 to 255. For "251-255" the dash is at 3, so the
// parts are "251" and "255" and r becomes {251, 255}. "7-7" is a range of one entry; "255-251" is
// refused. r is written only once both ends have passed.
bool choose_entries(const std::string &v, entry_range &r) {
    size_t dash = v.find('-');
    if (dash == std::string::npos) return false;
    long long first = 0, last = 0;
    // A dash at the very end is no trouble for substr: dash + 1 then equals the length, which
    // gives an empty view and not an exception.
    if (!parse_integer(std::string_view(v).substr(0, dash), 0, 255, first) ||
        !parse_integer(std::string_view(v).substr(dash + 1), 0, 255, last) || first > last)
        return false;
    r = {static_cast<int>(first), static_cast<int>(last)};
    return true;
}

// Applies an option's value through choose, or reports it as bad usage.
template <typename T>
bool take(const std::string &command, const parsed &p, const std::string &name,
          bool (*choose)(const std::string &, T &), T &target, int &status) {
    // An option that was not given is a success and leaves target alone, be it the struct's
    // default or a value run has set beforehand. status is written only on failure, so calls can
    // be chained with || and the first bad value is the one reported.
    auto found = p.values.find(name);
    if (found == p.values.end()) return true;
    if (choose(found->second, target)) return true;
    status = usage(command, "bad value for --" + name + ": " + found->second);
    return false;
}

// Bad usage before any command is known: one line, and where the help is, as every tool says it.
int command_usage(const std::string &problem) {
    // The commands are listed by hand here, so a new one has to be added to this line as well as
    // to the overview text, help_of and run.
    std::cerr << "tesk-scene: " << problem << " (the commands: new, mesh, picture, palette, show, view)\n"
              << "Try 'tesk-scene --help'.\n";
    return exit_usage;
}

int run(int argc, char **argv) {
    // Has to come before argv[1] is made into a string, which needs an argument to be there.
    if (argc < 2) return command_usage("missing command");
    std::string command = argv[1];
    if (command == "--version") return std::cout << "tesk-scene " << TESK_VERSION << "\n", exit_ok;
    if (command == "--help" || command == "-h" || command == "help") {
        // "help mesh" and "--help mesh" both show the mesh command's text. An unknown name after
        // help gets the general text, and still exit_ok.
        if (argc > 2 && !help_of(argv[2]).empty())
            std::cout << help_of(argv[2]);
        else
            std::cout << overview;
        return exit_ok;
    }
    // Past this line the command is one of those help_of knows, which is why the last one, show,
    // needs no test of its own below.
    if (help_of(command).empty()) return command_usage("unknown command '" + command + "'");
    // Looked for among all arguments before parse runs, so help is given even when others are
    // missing or wrong. It also wins where a value would stand, as in "new --mesh -h".
    for (int i = 2; i < argc; i++)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << help_of(command);
            return exit_ok;
        }

    console c{std::cout, std::cerr};
    parsed p;
    int status = exit_ok;
    if (command == "new") {
        if (!parse(command, {{"mesh", "format", "palette", "background", "up", "dither"}, {"force"}, 1}, argc, argv, p,
                   status))
            return status;
        new_options o;
        o.dir = p.positionals[0];
        // Kept as text, because it may be a built-in name or a file; a name that is neither is
        // found out when the scene is made, not here.
        if (p.values.count("mesh")) o.mesh = p.values["mesh"];
        if (p.values.count("palette")) o.palette = p.values["palette"];
        if (p.values.count("background")) o.background = p.values["background"];
        if (!take(command, p, "format", choose_format, o.format, status) ||
            !take(command, p, "up", choose_up, o.up, status) ||
            !take(command, p, "dither", choose_dither, o.dither, status))
            return status;
        o.force = p.flags.count("force");
        return make_scene(o, c);
    }
    if (command == "mesh") {
        if (!parse(command, {{"format", "program", "up"}, {"force"}, 2}, argc, argv, p, status)) return status;
        mesh_options o;
        o.in = p.positionals[0];
        o.out = p.positionals[1];
        // The file's ending sets the format before take looks at --format, so an explicit option
        // wins: "cube.raw" with --format 3dg1 is written as 3DG1. The other order would let the
        // ending override the user. The size test keeps the subtraction from wrapping on short
        // names, and a file called just ".raw" does not count.
        if (o.out.size() > 4 && o.out.compare(o.out.size() - 4, 4, ".raw") == 0) o.format = object_format::raw;
        if (!take(command, p, "format", choose_format, o.format, status) ||
            !take(command, p, "up", choose_up, o.up, status))
            return status;
        if (p.values.count("program")) {
            // Only whether the lookup succeeds matters here; the counts are dropped and the name
            // is passed on. It uses o.format, so it has to follow the choice of format.
            capacity unused;
            if (!program_capacity(p.values["program"], o.format, unused))
                return usage(command, "unknown program " + p.values["program"]);
            o.program = p.values["program"];
        }
        o.force = p.flags.count("force");
        return convert_mesh(o, c);
    }
    if (command == "picture") {
        if (!parse(command, {{"palette", "dither", "entries"}, {"force"}, 2}, argc, argv, p, status)) return status;
        picture_options o;
        o.in = p.positionals[0];
        o.out = p.positionals[1];
        // command_syntax cannot say that an option is required, so this is tested by hand.
        if (!p.values.count("palette")) return usage(command, "--palette is required");
        o.palette = p.values["palette"];
        if (!take(command, p, "dither", choose_dither, o.dither, status) ||
            !take(command, p, "entries", choose_entries, o.entries, status))
            return status;
        o.force = p.flags.count("force");
        return convert_picture(o, c);
    }
    if (command == "palette") {
        if (!parse(command, {{}, {"force"}, 2}, argc, argv, p, status)) return status;
        return write_builtin_palette(p.positionals[0], p.positionals[1], p.flags.count("force"), c);
    }
    if (command == "view") {
        // view takes no flags, so --force is an unknown option here.
        if (!parse(command, {{"program", "palette", "background", "up"}, {}, 1}, argc, argv, p, status)) return status;
        view_options o;
        o.model = p.positionals[0];
        if (p.values.count("program")) {
            capacity unused;
            // view has no --format, so the name is looked up with 3DG1. Testing it here makes a
            // mistyped program bad usage, before view_model searches for an executable.
            if (!program_capacity(p.values["program"], object_format::tdg1, unused))
                return usage(command, "unknown program " + p.values["program"]);
            o.program = p.values["program"];
        }
        if (p.values.count("palette")) o.palette = p.values["palette"];
        if (p.values.count("background")) o.background = p.values["background"];
        if (!take(command, p, "up", choose_up, o.up, status)) return status;
        // The status is that of the program that was run once it has started, so it need not be
        // one of the exit codes in the help.
        return view_model(o, c);
    }
    // show
    if (!parse(command, {{}, {"force"}, 2}, argc, argv, p, status)) return status;
    return show_scene(p.positionals[0], p.positionals[1], p.flags.count("force"), c);
}

// The status, made exit_bad_input when what was written to standard output did not all get
// there (a full disk, a closed descriptor): a report or a help that is lost is no success.
int with_output_checked(int status) {
    // Cleared so that an error left over from the command is not given as the reason. If it is
    // still 0 after a failure, the message leaves the reason out.
    errno = 0;
    std::cout.flush();
    // The order matters: the stream's state remembers any earlier failed write, fflush pushes out
    // what stdio still holds, and ferror catches a failure stdio noted before. The first that is
    // true ends the test, so later calls cannot change errno.
    const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!lost) return status;
    const int error = errno;  // the first write's
    std::cerr << "tesk-scene: standard output cannot be written"
              << (error ? std::string(" (") + std::strerror(error) + ")" : std::string()) << "\n";
    // Only a success is turned into a failure; a status that already tells of a problem is kept.
    return status == exit_ok ? exit_bad_input : status;
}

}  // namespace

int main(int argc, char **argv) {
    // The commands report what they expect to go wrong; anything else (memory running out, say)
    // still ends with a message and the bad-input status rather than an abort.
    begin_tool();
    // Set before the try, so a command that ends in an exception leaves the bad-input status in
    // place.
    int status = exit_bad_input;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc &) {
        // bad_alloc is itself a std::exception, so its handler has to come first to give this
        // message.
        std::cerr << "tesk-scene: out of memory\n";
    } catch (const std::exception &e) {
        std::cerr << "tesk-scene: " << e.what() << "\n";
    }
    // Runs after the handlers too, so output written before an exception is still flushed and
    // checked.
    return with_output_checked(status);
}
