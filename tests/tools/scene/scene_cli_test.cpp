// tesk-scene as a user runs it: each subcommand on small files, exit statuses, the refusal to
// overwrite, and the help.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "indexed_png.h"
#include "program_run.h"
#include "scene_fixtures.h"
#include "scene_folder.h"
#include "scene_object.h"
#include "scene_palette.h"

namespace {

// Runs the tool from inside the test's temporary folder, so that the relative names in args and
// the paths built with dir.file mean the same files. Nothing is asserted here: the exit status and
// both output streams go back to the test, since many tests expect a failure.
run_result tool(const temp_folder &dir, const std::vector<std::string> &args) {
    return run_in(TESK_SCENE_BIN, dir.path(), {}, 60, args);
}

// While it lives, files this process and the children it starts write can grow to at most
// `bytes`, and going past that fails the write with EFBIG instead of raising SIGXFSZ: a disk
// that fills up, with no disk to fill.
struct file_size_limit {
    // Both saved values are filled in by the constructor and put back by the destructor, so the
    // limit lasts exactly as long as the enclosing block.
    rlimit saved{};
    struct sigaction saved_action {};
    explicit file_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        struct sigaction ignore {};
        // An ignored signal stays ignored across exec, while a handler function would be reset to
        // the default. That is why SIG_IGN set here also holds in the tool, whose write then
        // returns EFBIG instead of the process being killed.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved_action);
        // Starting from a copy of the saved limits keeps the hard limit as it was. Only the soft
        // limit is lowered, and a process may raise that again up to the hard one without
        // privileges.
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        // This has to be an EXPECT: a fatal ASSERT returns from the enclosing function with a
        // value, which a constructor cannot do.
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~file_size_limit() {
        // The limit goes back up before the signal's old action returns, so at no moment can the
        // low limit raise a SIGXFSZ that would end the test program.
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &saved_action, nullptr);
    }
};

// Every file and folder under dir, relative to it.
std::vector<std::string> everything_in(const temp_folder &dir) {
    // Folders are listed as well as files, so a leftover empty folder shows up too. Symbolic links
    // to folders are listed but not entered. Only names are recorded: a test that cares about
    // contents has to compare them itself.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path()))
        names.push_back(e.path().lexically_relative(dir.path()).string());
    // Directory iteration has no fixed order; sorting is what lets two snapshots be compared with
    // ==.
    std::sort(names.begin(), names.end());
    return names;
}

// A 64 x 48 PNG, left half one colour, right half another.
void write_two_colour_png(const temp_folder &dir, const std::string &name) {
    std::vector<unsigned char> pixels(64 * 48);
    // k % 64 is the column, so columns 0 to 31 get index 0 and columns 32 to 63 get index 1.
    for (int k = 0; k < 64 * 48; k++) pixels[k] = (k % 64) < 32 ? 0 : 1;
    unsigned char dac[768] = {};
    // Components run from 0 to 63, three to an entry, so byte 3 is the first component of entry 1
    // at full strength. Everything else stays zero, which makes entry 0 black.
    dac[3] = 63;
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_TRUE(write_indexed_png(dir.file(name), pixels.data(), 64, 48, dac));
}

TEST(SceneCli, EveryCommandHasHelpAndBadUsageExitsWithTwo) {
    temp_folder dir;
    for (const char *command : {"new", "mesh", "picture", "palette", "show"}) {
        run_result r = tool(dir, {command, "--help"});
        EXPECT_EQ(r.exit_status, 0) << command;
        // rfind with position 0 can match only at the very start, so this means that the output
        // begins with the usage line.
        EXPECT_EQ(r.out.rfind(std::string("usage: tesk-scene ") + command, 0), 0u) << r.out;
    }
    EXPECT_EQ(tool(dir, {"--help"}).exit_status, 0);
    struct usage_case {
        std::vector<std::string> args;
        // A piece of text that standard error must contain. The first two cases give the whole
        // two-line message, the others just enough to show which argument was refused.
        const char *mentions;
    } cases[] = {
        {{},
         "tesk-scene: missing command (the commands: new, mesh, picture, palette, show, view)\n"
         "Try 'tesk-scene --help'.\n"},
        {{"paint"},
         "tesk-scene: unknown command 'paint' (the commands: new, mesh, picture, palette, show, view)\n"
         "Try 'tesk-scene --help'.\n"},
        {{"new"}, "missing"},
        {{"new", "a", "b"}, "too many"},
        {{"new", "scene", "--colour", "red"}, "unknown option --colour"},
        {{"new", "scene", "--format", "obj"}, "--format"},
        {{"new", "scene", "--mesh"}, "--mesh needs a value"},
        {{"mesh", "in.obj", "out.3dg", "--program", "teskmax"}, "teskmax"},
        {{"mesh", "in.obj", "out.3dg", "--program=teskmax"}, "unknown program teskmax"},
        {{"picture", "in.png", "out.pic"}, "--palette"},
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--entries", "250-256"}, "--entries"},
        // 4294967296 is 0 once wrapped to 32 bits, 4294967551 is 255.
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--entries", "4294967296-5"}, "4294967296-5"},
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--entries", "0-4294967551"}, "--entries"},
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--entries", "-1-5"}, "--entries"},
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--entries", "9-3"}, "--entries"},
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--entries", "3-9x"}, "--entries"},
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--entries", "+3-9"}, "--entries"},
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--entries", "3"}, "--entries"},
        {{"picture", "in.png", "out.pic", "--palette", "gold", "--dither", "blue-noise"}, "--dither"},
    };
    // None of the input files named above exist in the folder, yet the status must be 2 and not
    // the 1 that a missing input gives. So the arguments have to be checked before any input is
    // opened. The two large --entries numbers would pass as 0-5 and 0-255 if they were cut to 32
    // bits.
    for (const auto &c : cases) {
        run_result r = tool(dir, c.args);
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    }
    // Nothing was written by any of them.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A surface with a hole is kept, and the note says what the programs then show: the background
// through the hole, never the inside. A closed one gets no note.
// new refuses a folder that holds a scene before it reads the model: the refusal, not the model's
// fault, is what it says.
TEST(SceneCli, NewRefusesAnExistingSceneBeforeReadingTheModel) {
    temp_folder dir;
    ASSERT_EQ(tool(dir, {"new", "scene"}).exit_status, 0);
    // Two things are wrong with this command: the scene exists and none.obj does not. Which of
    // them the message names shows which check came first, so none.obj must stay missing for the
    // test to mean anything.
    run_result r = tool(dir, {"new", "scene", "--mesh", "none.obj"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("phong.cfg: exists already (use --force to replace it)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("none.obj"), std::string::npos) << r.err;
}

TEST(SceneCli, AnOpenSurfaceIsNoted) {
    temp_folder dir;
    const std::string corners = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
    // OBJ counts vertices from 1. These five quads leave out the side at x = -1, so its edges 4-1,
    // 1-5, 5-8 and 8-4 belong to one face each; the closed model adds "f 4 1 5 8" and every edge
    // is then shared by two.
    const std::string sides = "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\n";
    dir.write("open.obj", corners + sides);  // the cube without its sixth side
    dir.write("closed.obj", corners + sides + "f 4 1 5 8\n");
    const std::string note =
        "note: the surface is open; the background shows through its holes (the inside is never drawn)";
    run_result open = tool(dir, {"new", "a", "--mesh", "open.obj"});
    ASSERT_EQ(open.exit_status, 0) << open.err;
    EXPECT_NE(open.out.find(note), std::string::npos) << open.out;
    run_result closed = tool(dir, {"new", "b", "--mesh", "closed.obj"});
    ASSERT_EQ(closed.exit_status, 0) << closed.err;
    // Looks for just the beginning of the note, so that a change to the rest of its wording cannot
    // make this check pass by accident.
    EXPECT_EQ(closed.out.find("note: the surface is open"), std::string::npos) << closed.out;
}

TEST(SceneCli, NewWritesAReadySceneAndNeverOverwritesWithoutForce) {
    temp_folder dir;
    run_result r = tool(
        dir, {"new", "knot", "--mesh", "knot", "--format", "raw", "--palette", "jade", "--background", "stars"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("480 vertices, 960 faces"), std::string::npos) << r.out;
    scene_config config;
    std::string why;
    // The file names are taken from the configuration the tool wrote, so the checks that follow
    // prove that phong.cfg points at files that are really there.
    ASSERT_TRUE(read_scene_config(dir.file("knot"), config, why)) << why;
    EXPECT_EQ(config.format, object_format::raw);
    for (const std::string &name : {config.object, config.picture, config.palette}) {
        EXPECT_TRUE(is_8_3_name(name)) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("knot/" + name))) << name;
    }
    // One byte for each pixel of a 320 x 200 screen: 320 * 200 = 64000.
    EXPECT_EQ(read_file_bytes(dir.file("knot/" + config.picture)).size(), 64000u);
    palette jade;
    ASSERT_TRUE(builtin_palette("jade", jade));
    EXPECT_EQ(read_file_bytes(dir.file("knot/" + config.palette)), std::string(jade.begin(), jade.end()));

    // Text the tool would never write itself, so that any rewriting of the file is visible, even
    // with the same settings.
    dir.write("knot/phong.cfg", "mine\n");
    r = tool(dir, {"new", "knot", "--mesh", "knot", "--format", "raw"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("phong.cfg"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(read_file_bytes(dir.file("knot/phong.cfg")), "mine\n");

    r = tool(dir, {"new", "knot", "--mesh", "knot", "--format", "raw", "--force"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The four lines are format, object, picture and palette. This run gave neither --palette nor
    // --background, so the defaults gradient and gold replace the jade and stars of the first run:
    // --force does not carry over earlier choices.
    EXPECT_EQ(read_file_bytes(dir.file("knot/phong.cfg")), "RAW\nknot.raw\ngradient.pic\ngold.pal\n");
}

TEST(SceneCli, BadInputNamesTheFileAndExitsWithOne) {
    temp_folder dir;
    dir.write("empty.obj", "# nothing\n");
    // 100 bytes, where a palette takes 768 (256 entries of three bytes).
    dir.write("short.pal", std::string(100, '\0'));
    dir.write("noise.png", "not a picture");
    struct input_case {
        std::vector<std::string> args;
        const char *names;
    } cases[] = {
        {{"new", "s", "--mesh", "bunny.obj"}, "bunny.obj"},
        {{"new", "s", "--mesh", "empty.obj"}, "empty.obj"},
        {{"new", "s", "--palette", "short.pal"}, "short.pal"},
        {{"new", "s", "--background", "noise.png"}, "noise.png"},
        {{"mesh", "missing.stl", "out.3dg"}, "missing.stl"},
        {{"picture", "noise.png", "out.pic", "--palette", "gold"}, "noise.png"},
        {{"picture", "noise.png", "out.pic", "--palette", "tartan"}, "tartan"},
        {{"palette", "tartan", "out.pal"}, "tartan"},
        {{"show", "nowhere", "out.png"}, "phong.cfg"},
    };
    for (const auto &c : cases) {
        run_result r = tool(dir, c.args);
        EXPECT_EQ(r.exit_status, 1) << c.names << ": " << r.err;
        // In the case with both noise.png and the palette tartan, both arguments are bad and the
        // message must still mention tartan; the same noise.png with a good palette must be the
        // one named.
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    }
}

// Standard output on a full disk, or closed: a command that prints a result or its help fails
// with a message; one that prints nothing there (palette) has lost nothing.
TEST(SceneCli, AStandardOutputThatCannotBeWrittenIsAFailure) {
    temp_folder dir;
    write_two_colour_png(dir, "two.png");
    struct output_case {
        // The cases share one folder, so each that writes a file uses an output name of its own. A
        // repeated name would fail for existing already instead of for its standard output.
        std::vector<std::string> args;
        const char *redirect;
        int status;
        const char *says;
    } cases[] = {
        {{"mesh", "cube", "out.3dg"}, ">/dev/full", 1, "standard output cannot be written (No space left on device)"},
        {{"new", "scene"}, ">/dev/full", 1, "standard output cannot be written (No space left on device)"},
        {{"picture", "two.png", "out.pic", "--palette", "gold"}, ">/dev/full", 1, "standard output cannot be written"},
        {{"--help"}, ">&-", 1, "standard output cannot be written (Bad file descriptor)"},
        {{"mesh", "--help"}, ">/dev/full", 1, "standard output cannot be written"},
        {{"palette", "gold", "out.pal"}, ">/dev/full", 0, ""},
        {{"mesh", "nothing.obj", "other.3dg"}, ">/dev/full", 1, "nothing.obj: no such file"},
    };
    for (const auto &c : cases) {
        // With sh -c, the first argument after the script becomes $0 and the rest become "$@", so
        // the tool's path and arguments reach it without being parsed by the shell. Only the
        // redirection is part of the script, because the shell has to act on it. exec puts the
        // tool in the shell's place, so the exit status is the tool's own.
        std::vector<std::string> args = {"-c", std::string("exec \"$0\" \"$@\" ") + c.redirect, TESK_SCENE_BIN};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = run_in("/bin/sh", dir.path(), {}, 60, args);
        EXPECT_EQ(r.exit_status, c.status) << c.args[0] << " " << c.redirect << ": " << r.err;
        // An empty string is found at position 0 of any text, so for the palette case only the
        // exit status decides.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(SceneCli, MeshImportsStlAndPlyAndReportsTheCounts) {
    temp_folder dir;
    dir.write("cube.stl", cube_stl_z_up());
    dir.write("cube.ply", cube_ply());
    run_result r = tool(dir, {"mesh", "cube.stl", "cube.3dg", "--up", "z"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // STL stores three corners per triangle: 36 become 8 once welded.
    EXPECT_NE(r.out.find("cube.stl: 8 vertices, 12 faces -> cube.3dg: 8 vertices, 12 faces"), std::string::npos)
        << r.out;
    // The file starts with its format tag and then the vertex count, each on a line of its own.
    EXPECT_EQ(read_file_bytes(dir.file("cube.3dg")).rfind("3DG1\n8\n", 0), 0u);

    r = tool(dir, {"mesh", "cube.ply", "cube.raw"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("(raw;"), std::string::npos) << r.out;
    std::string raw = read_file_bytes(dir.file("cube.raw"));
    // A raw file holds one triangle to a line, and the cube's six sides make twelve triangles. The
    // format was not given as an option; the .raw ending of the output name is enough.
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 12);

    // The same command once more, now that its output exists: without --force it must fail and
    // leave the earlier bytes alone.
    r = tool(dir, {"mesh", "cube.ply", "cube.raw"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file_bytes(dir.file("cube.raw")), raw);
}

TEST(SceneCli, MeshSimplifiesAnOversizedModelForTheProgramNamed) {
    temp_folder dir;
    // A sphere of 60 x 40 quads: 2282 vertices.
    std::string obj;
    // 39 rings between the two poles make 40 bands from pole to pole. The vertices number 2 + 39 *
    // 60 = 2342, which is the count expected back from the tool below.
    const int around = 60, rings = 39;
    obj += "v 0 1 0\n";
    for (int r = 1; r <= rings; r++)
        for (int i = 0; i < around; i++) {
            // t is the angle from the upper pole and a the angle around the axis. Ring 20 has t =
            // pi / 2, the equator; r never reaches 0 or 40, so no ring collapses onto a pole.
            double t = M_PI * r / (rings + 1), a = 2 * M_PI * i / around;
            obj += "v " + std::to_string(std::sin(t) * std::cos(a)) + " " + std::to_string(std::cos(t)) + " " +
                   std::to_string(-std::sin(t) * std::sin(a)) + "\n";
        }
    obj += "v 0 -1 0\n";
    // The OBJ number of point i on ring r. The upper pole is 1, so ring 1 starts at 2 and ring 2
    // at 62. The remainder closes each ring: at(1, 60) is at(1, 0), which is 2. The last ring
    // point is at(39, 59) = 2341, and the lower pole follows as 2342.
    auto at = [&](int r, int i) { return std::to_string(2 + (r - 1) * around + i % around); };
    for (int i = 0; i < around; i++) {
        obj += "f 1 " + at(1, i) + " " + at(1, i + 1) + "\n";
        for (int r = 1; r < rings; r++)
            obj += "f " + at(r, i) + " " + at(r + 1, i) + " " + at(r + 1, i + 1) + " " + at(r, i + 1) + "\n";
        obj += "f " + at(rings, i) + " " + std::to_string(2 + rings * around) + " " + at(rings, i + 1) + "\n";
    }
    dir.write("ball.obj", obj);
    run_result r = tool(dir, {"mesh", "ball.obj", "ball.raw", "--program", "teskfake"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    int before_v = 0, before_f = 0, after_v = 0, after_f = 0;
    // sscanf counts the numbers it stored and stops at the first mismatch, so a result of 4 also
    // proves the wording and file names up to the last number, though not the word after it.
    ASSERT_EQ(std::sscanf(r.out.c_str(), "ball.obj: %d vertices, %d faces -> ball.raw: %d vertices, %d faces",
                          &before_v, &before_f, &after_v, &after_f),
              4)
        << r.out;
    EXPECT_EQ(before_v, 2 + rings * around);
    EXPECT_LE(after_v, 491);
    // The upper bounds alone would also be met by a ball reduced to almost nothing; this one
    // demands that most of the room is used.
    EXPECT_GT(after_v, 400);
    EXPECT_LE(after_f, 5455);
    // The ball is closed, and simplifying must not tear it. The search covers the whole output, so
    // the file names in this test must not contain "open" either.
    EXPECT_EQ(r.out.find("open"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("simplifying"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST(SceneCli, PicturePaletteAndShowAgree) {
    temp_folder dir;
    ASSERT_EQ(tool(dir, {"palette", "copper", "copper.pal"}).exit_status, 0);
    std::string pal = read_file_bytes(dir.file("copper.pal"));
    ASSERT_EQ(pal.size(), 768u);

    // An image in two of the palette's own spare colours, left and right.
    std::vector<unsigned char> pixels(64 * 48);
    for (int k = 0; k < 64 * 48; k++) pixels[k] = (k % 64) < 32 ? 0 : 1;
    unsigned char dac[768] = {};
    for (int c = 0; c < 3; c++) {
        // The palette file holds values on an 8-bit scale and write_indexed_png takes 6-bit ones,
        // hence the division by 4. The cast comes first because char may be signed: a byte of 252
        // would otherwise be -4 and give -1 instead of 63.
        dac[c] = static_cast<unsigned char>(pal[3 * 252 + c]) / 4;
        dac[3 + c] = static_cast<unsigned char>(pal[3 * 254 + c]) / 4;
    }
    ASSERT_TRUE(write_indexed_png(dir.file("two.png"), pixels.data(), 64, 48, dac));
    // Both image colours, entries 252 and 254, lie within 251-255, so an exact match exists for
    // each half and the result can be predicted to the index.
    run_result r = tool(dir, {"picture", "two.png", "two.pic", "--palette", "copper.pal", "--entries", "251-255"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string pic = read_file_bytes(dir.file("two.pic"));
    ASSERT_EQ(pic.size(), 64000u);
    // Row 100, columns 40 and 280 of the 320 x 200 picture: one point well inside each half, far
    // from the border between the colours.
    EXPECT_EQ(static_cast<unsigned char>(pic[100 * 320 + 40]), 252);
    EXPECT_EQ(static_cast<unsigned char>(pic[100 * 320 + 280]), 254);
    // Each pixel of the picture must keep to the allowed entries, wherever it comes from. Reading
    // into an unsigned char matters, since 251 would be negative in a signed one.
    for (unsigned char b : pic) ASSERT_GE(b, 251);

    // none.3dg does not exist; show needs the picture and the palette and must not stumble over
    // the object.
    dir.write("phong.cfg", "3DG1\nnone.3dg\ntwo.pic\ncopper.pal\n");
    // two.png is still there as the input image from above, so writing the result over it takes
    // --force. The call without it further down must be refused for the same reason.
    ASSERT_EQ(tool(dir, {"show", ".", "two.png", "--force"}).exit_status, 0);
    indexed_image shown;
    ASSERT_TRUE(read_indexed_png(dir.file("two.png"), shown));
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 200);
    EXPECT_EQ(std::string(shown.pixels.begin(), shown.pixels.end()), pic);
    // Compares with the palette after a trip through 6 bits, not with the file's own bytes: the
    // lowest two bits of each value are dropped before expand6 widens it again.
    for (int k = 0; k < 768; k++) ASSERT_EQ(shown.palette[k], expand6(static_cast<unsigned char>(pal[k]) / 4)) << k;

    r = tool(dir, {"show", ".", "two.png"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("two.png"), std::string::npos);
}

TEST(SceneCli, AFullDiskLeavesNothingHalfWrittenAndNamesTheReason) {
    struct full_case {
        const char *what;
        std::vector<std::string> args;
        // Each value has to be smaller than the file meant to fail: 30000 against a picture of
        // 64000 bytes, 700 against a palette of 768. For new it must also be large enough for the
        // object file, or the message would name another file.
        rlim_t room;        // bytes a file may grow to
        const char *names;  // the file the message names
    } cases[] = {
        // The object file fits, the picture (64000 bytes) does not.
        {"new", {"new", "scene", "--mesh", "cube"}, 30000, "gradient.pic"},
        {"new, nested folders", {"new", "a/b/scene", "--mesh", "cube"}, 30000, "gradient.pic"},
        {"mesh", {"mesh", "cube", "cube.3dg"}, 100, "cube.3dg"},
        {"picture", {"picture", "in.png", "out.pic", "--palette", "gold"}, 1000, "out.pic"},
        {"palette", {"palette", "gold", "gold.pal"}, 700, "gold.pal"},
        {"show", {"show", "given", "shown.png"}, 100, "shown.png"},
    };
    for (const auto &c : cases) {
        temp_folder dir;
        write_two_colour_png(dir, "in.png");
        // Made without a limit, since the show case needs a complete scene to read. It is part of
        // the snapshot taken next and so does not count as something left behind.
        ASSERT_EQ(tool(dir, {"new", "given", "--mesh", "cube"}).exit_status, 0);
        std::vector<std::string> before = everything_in(dir);
        run_result r;
        {
            // The inner block ends the limit as soon as the tool returns; the test's own process
            // is limited too while the object lives.
            file_size_limit limit(c.room);
            r = tool(dir, c.args);
        }
        EXPECT_EQ(r.exit_status, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << c.what << ": " << r.err;
        // The system's text for EFBIG, which shows that the reason for the failed write reaches
        // the user.
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << c.what << ": " << r.err;
        // Not a file, not a temporary one, not the folder new would have made.
        EXPECT_EQ(everything_in(dir), before) << c.what;
        // With room again the same command succeeds: nothing left behind stands in its way.
        r = tool(dir, c.args);
        EXPECT_EQ(r.exit_status, 0) << c.what << ": " << r.err;
    }
}

TEST(SceneCli, AFullDiskUnderForceKeepsTheFilesThatWereThere) {
    temp_folder dir;
    ASSERT_EQ(tool(dir, {"new", "scene", "--mesh", "cube"}).exit_status, 0);
    dir.write("scene/phong.cfg", "mine\n");
    std::string picture = read_file_bytes(dir.file("scene/gradient.pic"));
    std::vector<std::string> before = everything_in(dir);
    run_result r;
    {
        file_size_limit limit(30000);
        // stars.pic would be a new file, while the object and phong.cfg exist already. The run
        // fails at the picture, so it must neither leave a part of stars.pic nor have touched the
        // configuration by then.
        r = tool(dir, {"new", "scene", "--mesh", "cube", "--background", "stars", "--force"});
    }
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("stars.pic: cannot be written (File too large)"), std::string::npos) << r.err;
    EXPECT_EQ(everything_in(dir), before);
    // The list of names above would be the same if a file had been overwritten, so the contents
    // are compared as well.
    EXPECT_EQ(read_file_bytes(dir.file("scene/phong.cfg")), "mine\n");
    EXPECT_EQ(read_file_bytes(dir.file("scene/gradient.pic")), picture);
}

TEST(SceneCli, AnOutputWhoseStatusCannotBeReadIsReportedNotThrown) {
    temp_folder dir;
    // The link's target is its own name, so following it leads back to itself until the system
    // gives up with ELOOP.
    std::filesystem::create_symlink("loop", dir.file("loop"));
    // Longer than the 255 bytes a single name may have on the usual Linux file systems, so even
    // asking whether the file exists fails.
    const std::string long_name(300, 'a');
    struct status_case {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"palette", "gold", long_name + ".pal"}, "File name too long"},
        {{"palette", "gold", "loop/gold.pal"}, "Too many levels of symbolic links"},
        {{"mesh", "cube", long_name + ".3dg"}, "File name too long"},
        {{"new", "loop/scene"}, "Too many levels of symbolic links"},
        {{"new", long_name}, "File name too long"},
    };
    for (const auto &c : cases) {
        run_result r = tool(dir, c.args);
        EXPECT_EQ(r.exit_status, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << ": " << r.err;
        // The C++ runtime prints a line starting with "terminate" when an exception goes uncaught;
        // its absence shows that the error was handled.
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    }
    EXPECT_EQ(everything_in(dir), std::vector<std::string>{"loop"});
}

TEST(SceneCli, InputsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
    temp_folder dir;
    // Nobody ever writes to this FIFO, so a plain open for reading would wait forever.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The opposite danger to the FIFO: it opens at once but never ends, so a program that reads to
    // the end of the file would not finish.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
    std::filesystem::create_directory(dir.file("folder.pic"));
    struct input_case {
        std::vector<std::string> args;
        const char *names, *says;
    } cases[] = {
        {{"new", "t", "--mesh", "fifo"}, "fifo", "not a regular file"},
        {{"new", "t", "--palette", "fifo"}, "fifo", "not a regular file"},
        {{"new", "t", "--background", "fifo"}, "fifo", "not a regular file"},
        {{"new", "t", "--background", "zero"}, "zero", "not a regular file"},
        {{"new", "t", "--background", "folder.pic"}, "folder.pic", "folder"},
        {{"mesh", "zero", "out.3dg"}, "zero", "not a regular file"},
        {{"picture", "fifo", "out.pic", "--palette", "gold"}, "fifo", "not a regular file"},
        {{"picture", "zero", "out.pic", "--palette", "zero"}, "zero", "not a regular file"},
    };
    for (const auto &c : cases) {
        // Called directly and not through tool() to give a smaller limit than its 60, since a
        // command that blocks is exactly the failure looked for here.
        run_result r = run_in(TESK_SCENE_BIN, dir.path(), {}, 20, c.args);
        EXPECT_FALSE(r.timed_out) << c.args[0] << " " << c.names;
        EXPECT_EQ(r.exit_status, 1) << c.names << ": " << r.err;
        // The colon asks for the name in the place where a message says which file is at fault,
        // not just somewhere in the text.
        EXPECT_NE(r.err.find(std::string(c.names) + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(SceneCli, ShowReadsOnlyWhatTheProgramsReadAndOnlyFromRegularFiles) {
    temp_folder dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
    std::filesystem::create_directory(dir.file("folder"));
    palette gold;
    ASSERT_TRUE(builtin_palette("gold", gold));
    dir.write("gold.pal", std::string(gold.begin(), gold.end()));
    // A picture longer than the screen: the first 64000 bytes count, as in the programs.
    std::string picture(70000, '\x07');
    // The first pixel of the second row differs from the rest, so a picture shifted or read from
    // the wrong offset would not compare equal.
    picture[320] = 5;
    dir.write("long.pic", picture);
    struct show_case {
        const char *picture, *palette;
        int status;
        const char *says;
    } cases[] = {
        {"long.pic", "gold.pal", 0, ""},
        {"zero", "gold.pal", 1, "zero: is not a regular file"},
        {"fifo", "gold.pal", 1, "fifo: is not a regular file"},
        {"folder", "gold.pal", 1, "folder: is a folder"},
        {"long.pic", "fifo", 1, "fifo: is not a regular file"},
        {"long.pic", "zero", 1, "zero: is not a regular file"},
        {"long.pic", "long.pic", 0, ""},  // a palette is its file's first 768 bytes
    };
    for (const auto &c : cases) {
        // Each case rewrites the configuration with its own picture and palette. The object x.3dg
        // is never created, which show must not mind.
        dir.write("phong.cfg", std::string("3DG1\nx.3dg\n") + c.picture + "\n" + c.palette + "\n");
        // --force is needed because shown.png remains from the first case that succeeds.
        run_result r = run_in(TESK_SCENE_BIN, dir.path(), {}, 20, {"show", ".", "shown.png", "--force"});
        EXPECT_FALSE(r.timed_out) << c.picture << " " << c.palette;
        EXPECT_EQ(r.exit_status, c.status) << c.picture << " " << c.palette << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.status != 0) continue;
        indexed_image shown;
        ASSERT_TRUE(read_indexed_png(dir.file("shown.png"), shown));
        ASSERT_EQ(shown.pixels.size(), 64000u);
        EXPECT_EQ(std::string(shown.pixels.begin(), shown.pixels.end()), picture.substr(0, 64000));
    }
    // phong.cfg itself a FIFO.
    std::filesystem::remove(dir.file("phong.cfg"));
    // mkfifo fails if the name exists, so the regular phong.cfg of the last case is removed first.
    ASSERT_EQ(mkfifo(dir.file("phong.cfg").c_str(), 0600), 0);
    run_result r = run_in(TESK_SCENE_BIN, dir.path(), {}, 20, {"show", ".", "shown.png", "--force"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("phong.cfg: is not a regular file"), std::string::npos) << r.err;
}

// The faces of an object file the tool wrote, each as its three corners' coordinates sorted, so
// that a face repeated in either winding gives the same entry.
std::vector<std::string> face_corner_sets(const std::string &text, bool raw) {
    std::istringstream in(text);
    std::vector<std::string> points, faces;
    // Takes its corners by value because it sorts them. Corners a, b, c and c, b, a both end up as
    // the same "a|b|c" entry.
    auto add = [&](std::vector<std::string> corners) {
        std::sort(corners.begin(), corners.end());
        faces.push_back(corners[0] + "|" + corners[1] + "|" + corners[2]);
    };
    if (raw) {
        std::string x, y, z;
        std::vector<std::string> corners;
        // A raw file has no header and no indices, just nine numbers to a triangle. They are kept
        // as text, so two corners are equal only if they were written alike and no rounding comes
        // into it.
        while (in >> x >> y >> z) {
            corners.push_back(x + " " + y + " " + z);
            if (corners.size() == 3) {
                add(corners);
                corners.clear();
            }
        }
        return faces;
    }
    std::string tag;
    size_t count = 0;
    in >> tag >> count;
    for (size_t k = 0; k < count; k++) {
        std::string x, y, z;
        in >> x >> y >> z;
        points.push_back(x + " " + y + " " + z);
    }
    // A face line is a corner count, three indices counted from 0 and one more number that is read
    // only to get past it. at() throws on an index beyond the points, so a broken file fails the
    // test instead of reading outside the vector.
    size_t corners = 0, a = 0, b = 0, c = 0, unused = 0;
    while (in >> corners >> a >> b >> c >> unused) add({points.at(a), points.at(b), points.at(c)});
    return faces;
}

TEST(SceneCli, AModelOfManyPartsUsesTheCapacityRepeatsNoFaceAndIsFlaggedAsPoor) {
    temp_folder dir;
    dir.write("machine.obj", machine_of_parts_obj(300));
    for (const char *out : {"machine.3dg", "machine.raw"}) {
        run_result r = tool(dir, {"mesh", "machine.obj", out});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        bool raw = std::string(out).ends_with(".raw");
        int before_v = 0, before_f = 0, after_v = 0, after_f = 0;
        // The output name becomes part of the sscanf pattern, so it must not contain a percent
        // sign.
        std::string pattern = std::string("machine.obj: %d vertices, %d faces -> ") + out + ": %d vertices, %d faces";
        ASSERT_EQ(std::sscanf(r.out.c_str(), pattern.c_str(), &before_v, &before_f, &after_v, &after_f), 4) << r.out;
        // Four fifths of the 492 (raw: 487) vertices at least; taking the first result that fits
        // left the 3DG1 object with 163.
        EXPECT_GE(after_v * 5, (raw ? 487 : 492) * 4) << r.out;
        std::vector<std::string> faces = face_corner_sets(read_file_bytes(dir.file(out)), raw);
        // Ties the file to the report: had the parser stopped early, the search for repeated faces
        // would pass without having seen them all.
        EXPECT_EQ(faces.size(), static_cast<size_t>(after_f));
        // adjacent_find compares neighbours only, so equal faces have to be brought side by side
        // first.
        std::sort(faces.begin(), faces.end());
        EXPECT_EQ(std::adjacent_find(faces.begin(), faces.end()), faces.end()) << out << ": a face is repeated";
        EXPECT_NE(r.err.find("warning: machine.obj may be hard to recognise"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("separate parts"), std::string::npos) << r.err;
    }
}

TEST(SceneCli, APoorResultIsToldApartFromAGoodOne) {
    // Here poor_result is called directly with made-up reports, which allows sizes such as 435240
    // points without building a model.
    capacity limit{492, 5414};
    auto simplified = [](size_t points_before, size_t points_after, double lost, double kept) {
        preparation r;
        r.simplified = true;
        r.points_before = points_before;
        r.points_after = points_after;
        r.pieces_before = 300;
        // Keeps each report consistent: pieces are lost exactly when some share of the area is
        // lost.
        r.pieces_lost = lost > 0 ? 100 : 0;
        r.area_lost_share = lost;
        r.area_kept = kept;
        return r;
    };
    struct poor_case {
        const char *what;
        preparation report;
        const char *says;  // null: not poor
    } cases[] = {
        {"a scan brought down well", simplified(435240, 492, 0, 0.8), nullptr},
        {"specks of noise lost", simplified(435240, 490, 0.01, 0.99), nullptr},
        {"a small model not simplified", preparation{}, nullptr},
        {"half the vertices left unused", simplified(20000, 240, 0, 0.9), "uses only 240 of the 492 vertices"},
        {"a source smaller than the budget, simplified for its faces", simplified(400, 100, 0, 0.9), nullptr},
        {"parts holding a third of the surface lost", simplified(20000, 480, 0.34, 0.9), "34% of the surface"},
        {"half the area gone", simplified(20000, 480, 0.2, 0.5), "50% of the original's area"},
        {"folded into twice the area", simplified(20000, 480, 0, 2.0), "200% of the original's area"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> reasons = poor_result(c.report, limit);
        if (!c.says) {
            EXPECT_TRUE(reasons.empty()) << c.what << ": " << (reasons.empty() ? "" : reasons[0]);
            continue;
        }
        // Each poor case is off in one respect and ordinary in the others, so exactly one reason
        // is due. The check is fatal because reasons[0] is read next.
        ASSERT_EQ(reasons.size(), 1u) << c.what;
        EXPECT_NE(reasons[0].find(c.says), std::string::npos) << c.what << ": " << reasons[0];
    }
}

}  // namespace
