// tesk-compare: the four programs run on one scene with one key script, their frames side by
// side in a labelled 2 x 2 grid, written as one PNG or an animated GIF.
#include <array>
#include <iostream>

#include "family.h"
#include "launch.h"
#include "record_cli.h"

namespace {

// The grid has a quarter for each program of the family.
static_assert(std::size(family) == 4, "tesk-compare's grid holds four programs");

// Which quarter shows which program, for the help.
std::string quarters() {
    const char *const places[] = {" top left, ", " top\nright, ", " bottom left, ", " bottom right"};
    std::string text;
    for (int k = 0; k < 4; k++) text += std::string(family[k].name) + places[k];
    return text;
}

const std::string help =
    "usage: tesk-compare SCENE OUT [--keys KEYS] [--rate FPS] [--aspect] [--scale N] [--force]\n"
    "                    [--bin DIR]\n"
    "\n"
    "Runs " +
    family_list(" and ") +
    " headless on the scene folder SCENE with the\n"
    "same keys and puts their frames in a 2 x 2 grid (640 x 400; " +
    quarters() +
    "), each quarter the program's own frame,\n"
    "labelled with its name in the palette's brightest and darkest entries: the same object, lamp\n"
    "and palette shaded four ways. OUT ending in .png is the last frame; .gif the whole run as an\n"
    "animated GIF, played in a loop.\n"
    "\n"
    "  --keys KEYS   the keys, one a frame at 70 frames a second; the runs end at the first \"a\"\n"
    "                or when they are used up (default: \"gh\", 277 dots and \"a\": a spin about\n"
    "                two axes for 4 seconds)\n"
    "  --rate FPS    GIF frames a second, 1 to 70 (default 35: every second frame)\n"
    "  --aspect      the rows shown 1.2 times as tall, as on the 4:3 screen (640 x 480)\n"
    "  --scale N     every pixel N x N, N from 1 to 8 (default 1)\n"
    "  --force       replace OUT if it exists\n"
    "  --bin DIR     where the programs are (default: beside tesk-compare)\n"
    "\n" +
    std::string(record_help_end);

int compare(int argc, char **argv) {
    record_options o;
    if (int status = parse_record_options("tesk-compare", help, {"SCENE", "OUT"}, argc, argv, o); status >= 0)
        return status;
    const std::string &out = o.positionals[1];
    std::string scene = o.positionals[0];
    auto fail = [](const std::string &why) { return record_failure("tesk-compare", why); };
    output_kind kind;
    std::string why;
    if (!output_kind_of(out, true, false, kind, why)) return fail(why);
    settle_for_output(kind, o);
    if (!check_scene(scene, why)) return fail(why);
    std::vector<program_run> runs;
    std::array<std::string, 4> names;
    for (int i = 0; i < 4; i++) {
        names[i] = std::string(family[i].name);
        std::string executable;
        if (!find_program(names[i], o.bin, executable, why)) return fail(why);
        runs.push_back({names[i], executable, scene, o.keys});
    }

    frame grid;
    return record_runs("tesk-compare", "the four programs", runs, out, kind, o,
                       [&](std::vector<frame> &frames, frame_output &output, std::string &w) {
                           return grid_of_four({&frames[0], &frames[1], &frames[2], &frames[3]}, names, grid, w) &&
                                  output.add(grid, w);
                       });
}

}  // namespace

int main(int argc, char **argv) {
    begin_tool();
    return compare(argc, argv);
}
