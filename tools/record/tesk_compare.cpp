// tesk-compare: the four programs run on one scene with one key script, their frames side by
// side in a labelled 2 x 2 grid, written as one PNG or an animated GIF; or shown live in a
// window, every key typed there going to all four on the same frame.
#include <array>
#include <filesystem>
#include <iostream>
#include <memory>

#include "family.h"
#include "frame_window.h"
#include "keys_out.h"
#include "launch.h"
#include "record_cli.h"

namespace {

// The grid has a quarter for each program of the family.
static_assert(std::size(family) == 4, "tesk-compare's grid holds four programs");

// Which quarter shows which program, for the help.
std::string quarters() {
    // Each place carries its own separator, and the second a line break, because the joined text
    // lands in the middle of a sentence in help. Place k goes with family[k], the same order in
    // which compare passes its frames to grid_of_four.
    const char *const places[] = {" top left, ", " top\nright, ", " bottom left, ", " bottom right"};
    std::string text;
    for (int k = 0; k < 4; k++) text += std::string(family[k].name) + places[k];
    return text;
}

const std::string help =
    "usage: tesk-compare SCENE OUT [--keys KEYS] [--rate FPS] [--aspect] [--scale N] [--force]\n"
    "                    [--bin DIR]\n"
    "       tesk-compare --window SCENE [OUT] [--rate FPS] [--aspect] [--scale N] [--force]\n"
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
    "With --window the grid is shown live in a window at 70 frames a second, and every key typed\n"
    "there goes to all four programs on the same frame; closing the window or \"a\" ends them.\n"
    "OUT, when given, keeps the frames shown; TESK_KEYS_OUT=FILE keeps the keys, which --keys-file\n"
    "replays.\n"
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

// The scene's folder name, for the window's title.
std::string scene_name(const std::string &folder) {
    std::filesystem::path p = std::filesystem::absolute(folder).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    return p.filename().string();
}

int compare(int argc, char **argv) {
    record_options o;
    o.window_allowed = true;
    if (int status = parse_record_options("tesk-compare", help, {"SCENE", "OUT"}, argc, argv, o); status >= 0)
        return status;
    const std::string out = o.positionals.size() > 1 ? o.positionals[1] : "";
    std::string scene = o.positionals[0];
    auto fail = [](const std::string &why) { return record_failure("tesk-compare", why); };
    output_kind kind = output_kind::gif;
    std::string why;
    if (!out.empty() && !output_kind_of(out, true, false, kind, why)) return fail(why);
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
    std::unique_ptr<display_backend> window;
    auto take = [&](std::vector<frame> &frames, frame_output &output, std::string &w) {
        if (!grid_of_four({&frames[0], &frames[1], &frames[2], &frames[3]}, names, grid, w)) return false;
        // Shown at the window's next retrace, 70 a second: the programs wait on their pipes.
        if (window) window->retrace(grid.pixels.data(), grid.palette.data());
        return out.empty() || output.add(grid, w);
    };
    if (!o.window) return record_runs("tesk-compare", "the four programs", runs, out, kind, o, take);

    const live_keys live{
        [&](std::string &w) {
            window = open_frame_window({2 * frame_width, 2 * frame_height}, "tesk-compare", scene_name(scene), w);
            if (!window) {
                w = "cannot open the window: " + w;
                return false;
            }
            keys_out_start();
            return true;
        },
        // The key typed since the last frame shown, for all four; "a" once the window is closed.
        [&](long) {
            int code;
            const bool typed = window->poll_key(code);
            keys_out_key(typed ? code : -1);
            return static_cast<unsigned char>(typed ? code : 0);
        },
        [&](std::string &w) {
            keys_out_stop();
            window.reset();
            if (!keys_out_report_loss()) return true;
            w = "the keys were not kept (TESK_KEYS_OUT)";
            return false;
        }};
    return record_runs("tesk-compare", "the four programs", runs, out, kind, o, take, &live);
}

}  // namespace

int main(int argc, char **argv) {
    begin_tool();
    return compare(argc, argv);
}
