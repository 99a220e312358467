// The command line and the output side shared by tesk-record and tesk-compare: their options,
// the choice of frames at the output rate, and the GIF, PNG series or single PNG written.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record_frames.h"
#include "record_gif.h"
#include "record_run.h"

// Exit statuses: done, bad input or a program that failed, bad usage; 128 + the signal when
// stopped by one.
constexpr int record_ok = 0, record_failed = 1, record_usage = 2;

// The programs run at the VGA's 70 frames a second.
constexpr int source_rate = 70;

// Spin about two axes for four seconds.
extern const std::string default_keys;

// The end of both tools' --help: what they print, how they write, their exit statuses. A
// constant, so that the tools' own help texts can be built from it at start-up.
inline constexpr const char *record_help_end =
    "Progress goes to standard error, a line saying what was written to standard output. OUT is\n"
    "written under a temporary name and appears only when whole. Exit status: 0 done, 1 bad input\n"
    "or a program that failed (its message is quoted), 2 bad usage, 128 + N after signal N.\n";

// The programs of the family in the table's order, joined by commas and the last by last_join
// (" or ", " and "), for the help.
std::string family_list(const std::string &last_join);

struct record_options {
    std::vector<std::string> positionals;
    std::string keys = default_keys;
    long rate = 35;
    bool aspect = false;
    long scale = 1;
    bool force = false;
    std::string bin;
};

// Reads the options after the tool's name; positionals must come to exactly one for each of
// names (PROGRAM, SCENE, OUT), none empty. Returns -1 to go on, or the exit status after --help,
// --version or a usage problem (said on standard error, with the tool's name); 1 when the help
// or the version could not be written.
int parse_record_options(const std::string &tool, const std::string &help, const std::vector<std::string> &names,
                         int argc, char **argv, record_options &o);

// Writes text to standard output and flushes it; false, with why, when it did not all go.
bool write_stdout(const std::string &text, std::string &why);

// What is written: an animated GIF, a folder of numbered PNGs, or one PNG of the last frame.
enum class output_kind { gif, png_series, last_png };

// Takes the programs' frames one after the other (at 70 a second), keeps those of the output
// rate, grows them as asked and writes them.
class frame_output {
public:
    // Refuses at once (before anything is rendered) an output that is there without --force, one
    // that is one of inputs (with --force too), and one whose folder is not there or cannot be
    // written to. A name ending in / is the folder of a PNG series.
    bool open(const std::string &path, output_kind kind, const record_options &o, const std::vector<run_input> &inputs,
              std::string &why);
    bool add(const frame &source, std::string &why);
    // Writes what is left and closes the output, still under its temporary name.
    bool finish(std::string &why);
    // Puts the finished output in place.
    bool commit(std::string &why);
    // A line saying what was written.
    std::string summary() const;

private:
    bool put(const frame &f, std::string &why);

    std::string path_;
    output_kind kind_ = output_kind::gif;
    record_options options_;
    staged_output staged_;
    gif_animation gif_;
    long source_frames_ = 0, output_frames_ = 0;
    frame last_;
    long bytes_ = 0;
    int width_ = 0, height_ = 0;
};

// The kind of output a path asks for: .gif a GIF; .png one PNG when single_png is allowed;
// otherwise a folder for a PNG series when series is allowed. False with why when none fits.
bool output_kind_of(const std::string &path, bool single_png, bool series, output_kind &kind, std::string &why);

// A tool's failure: "tool: why" on standard error, and its exit status (128 + N after signal N).
int record_failure(const std::string &tool, const std::string &why);

// Runs the programs with their frames written to path, through pipes (run_programs), with progress
// on standard error as "tool: what", each set of frames handed to take (which adds to the output),
// then the output finished, a line saying what was written, and the output put in place only once
// that line is out (standard output full or closed leaves no output). The tool's exit status.
int record_runs(const std::string &tool, const std::string &what, const std::vector<program_run> &runs,
                const std::string &path, output_kind kind, const record_options &o,
                const std::function<bool(std::vector<frame> &frames, frame_output &output, std::string &why)> &take);
