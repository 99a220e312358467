// tesk-record: one of the programs run headless on a scene with a key script, its frames
// written as an animated GIF or a numbered PNG series.
#include <iostream>

#include "family.h"
#include "launch.h"
#include "record_cli.h"

namespace {

const std::string help =
    "usage: tesk-record PROGRAM SCENE OUT [--keys KEYS] [--rate FPS] [--aspect] [--scale N]\n"
    "                   [--force] [--bin DIR]\n"
    "\n"
    "Runs PROGRAM (" +
    family_list(" or ") +
    ") headless in the scene folder SCENE,\n"
    "typing KEYS one a frame as TESK_KEYS does, and writes what it shows. OUT ending in .gif is an\n"
    "animated GIF, played in a loop: each frame's palette indices and palette go in unchanged,\n"
    "frames that did not change are merged into one longer frame, and only the part of a frame\n"
    "that changed is stored. An OUT without an extension is a folder made for a PNG series, 000001.png and on,\n"
    "8-bit indexed like the programs' captures, every frame of the output rate.\n"
    "\n"
    "  --keys KEYS   the keys, one a frame at 70 frames a second; the run ends at the first \"a\"\n"
    "                or when they are used up (default: \"gh\", 277 dots and \"a\": a spin about\n"
    "                two axes for 4 seconds)\n"
    "  --rate FPS    output frames a second, 1 to 70 (default 35: every second frame); each output\n"
    "                frame is the one on screen when it begins\n"
    "  --aspect      the 200 rows shown as 240, as on the 4:3 screen (rows repeated, no new colours)\n"
    "  --scale N     every pixel N x N, N from 1 to 8 (default 1)\n"
    "  --force       replace OUT if it exists (a folder only when it holds a frame series alone)\n"
    "  --bin DIR     where the programs are (default: beside tesk-record)\n"
    "\n" +
    std::string(record_help_end);

// Everything that can be refused is looked at first, in the order command line, program name,
// output kind, executable, scene, so a mistake is reported before record_runs starts anything. The
// value returned becomes the process's exit status.
int record(int argc, char **argv) {
    record_options o;
    // A negative status means carry on; zero or above is already the exit status, so the run ends
    // here.
    if (int status = parse_record_options("tesk-record", help, {"PROGRAM", "SCENE", "OUT"}, argc, argv, o); status >= 0)
        return status;
    // The indices follow the order of the names given to the parser, and no size is checked here:
    // going on relies on all three being present. Both references point into o, so o.positionals
    // must not change while they are in use.
    const std::string &program = o.positionals[0], &out = o.positionals[2];
    std::string scene = o.positionals[1];
    auto fail = [](const std::string &why) { return record_failure("tesk-record", why); };
    if (!find_family_member(program)) {
        std::cerr << "tesk-record: no program " << program << " (";
        // The address test is true only for the first element of family, so the separator goes
        // between names and not before the first.
        for (const family_member &m : family) std::cerr << (&m == family ? "" : ", ") << m.name;
        std::cerr << ")\nTry 'tesk-record --help'.\n";
        return record_usage;
    }
    output_kind kind;
    std::string why, executable;
    // kind has no value until this succeeds, so nothing may read it earlier.
    if (!output_kind_of(out, false, true, kind, why)) return fail(why);
    settle_for_output(kind, o);
    // The scene is checked only once the program is found, so why holds the first problem alone.
    if (!find_program(program, o.bin, executable, why) || !check_scene(scene, why)) return fail(why);

    // One run is listed, so the callback finds its frame in frames[0]; tesk-compare lists four and
    // reads four. With no live keys passed, the typing comes from o.keys.
    return record_runs(
        "tesk-record", program, {{program, executable, scene, o.keys}}, out, kind, o,
        [](std::vector<frame> &frames, frame_output &output, std::string &w) { return output.add(frames[0], w); });
}

}  // namespace

int main(int argc, char **argv) {
    begin_tool();
    return record(argc, argv);
}
