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
#include "record_video.h"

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
    "Progress goes to standard error, a line saying what was written to standard output (to\n"
    "standard error when OUT is -). OUT is written under a temporary name and appears only when\n"
    "whole. Exit status: 0 done, 1 bad input or a program that failed (its message is quoted), 2\n"
    "bad usage, 128 + N after signal N.\n";

// The programs of the family in the table's order, joined by commas and the last by last_join
// (" or ", " and "), for the help.
std::string family_list(const std::string &last_join);

struct record_options {
    std::vector<std::string> positionals;
    std::string keys = default_keys;
    long rate = 35;  // 70 for a video, unless given
    bool aspect = false;
    long scale = 1;  // 2 for a video, unless given
    bool force = false;
    std::string bin;
    long from = 0;  // the first frame kept; 0 until set (by --from, --turn or its default)
    bool turn = false;
    bool rate_given = false, scale_given = false;
    bool window_allowed = false;  // set by a tool that has --window (tesk-compare)
    bool window = false;          // --window: shown live, OUT optional
};

// At most this many keys, from --keys or --keys-file: what one environment variable can carry
// to the program.
constexpr size_t most_keys = 100000;

// The keys of a file saved by TESK_KEYS_OUT (or written by hand): a regular file of at most
// most_keys characters, one line break at its end dropped, no NUL. False with why naming it.
bool read_keys_file(const std::string &path, std::string &keys, std::string &why);

// For --turn: the keys run until the spin they leave has turned the object back to where it was
// (every spin speed is a whole number of steps of pi / 100 radians a frame, so 200 frames at most
// bring every angle round), and from the first frame after the last key that changes anything.
// False with why when the keys leave the object still.
bool keys_for_turn(const std::string &keys, std::string &run_keys, long &from, std::string &why);

// Reads the options after the tool's name; positionals must come to exactly one for each of
// names (PROGRAM, SCENE, OUT), none empty ("-" is one), or with --window (where window_allowed)
// one fewer, the last (OUT) left out. Settles --turn and --from against the keys. Returns -1 to go
// on, or the exit status after --help,
// --version or a usage problem (said on standard error, with the tool's name); 1 when the help
// or the version could not be written.
int parse_record_options(const std::string &tool, const std::string &help, const std::vector<std::string> &names,
                         int argc, char **argv, record_options &o);

// Writes text to standard output and flushes it; false, with why, when it did not all go.
bool write_stdout(const std::string &text, std::string &why);

// What is written: an animated GIF, a folder of numbered PNGs, one PNG of the last frame, or a
// video (a file, or with "-" a YUV4MPEG2 stream on standard output).
enum class output_kind { gif, png_series, last_png, video };

// Takes the programs' frames one after the other (at 70 a second), keeps those of the output
// rate, grows them as asked and writes them.
class frame_output {
public:
    // Refuses at once (before anything is rendered) an output that is there without --force, one
    // that is one of inputs (with --force too), and one whose folder is not there or cannot be
    // written to. A name ending in / is the folder of a PNG series.
    bool open(const std::string &path, output_kind kind, const record_options &o, const std::vector<run_input> &inputs,
              std::string &why);
    // Whether the output is the stream on standard output, which the summary must then keep out of.
    bool to_stdout() const { return path_ == "-"; }
    bool add(const frame &source, std::string &why);
    // Writes what is left and closes the output, still under its temporary name.
    bool finish(std::string &why);
    // Puts the finished output in place.
    bool commit(std::string &why);
    // Removes the output just put in place, unless it replaced one (--force): what was there is
    // gone already, and the new one is whole.
    void take_back();
    // A line saying what was written.
    std::string summary() const;

private:
    bool put(const frame &f, std::string &why);

    std::string path_;
    output_kind kind_ = output_kind::gif;
    record_options options_;
    whole_file staged_;
    gif_animation gif_;
    video_format video_format_ = video_format::mp4;
    video_writer video_;
    long source_frames_ = 0, output_frames_ = 0;
    frame last_;
    long bytes_ = 0;
    int width_ = 0, height_ = 0;
};

// The kind of output a path asks for: .gif a GIF; .mp4, .webm and .mkv a video, and "-" a video
// stream; .png one PNG when single_png is allowed; otherwise a folder for a PNG series when series
// is allowed. False with why when none fits.
bool output_kind_of(const std::string &path, bool single_png, bool series, output_kind &kind, std::string &why);

// The defaults that depend on the output: a video keeps every frame (rate 70) and grows each
// pixel 2 x 2, unless --rate or --scale say otherwise.
void settle_for_output(output_kind kind, record_options &o);

// A tool's failure: "tool: why" on standard error, and its exit status (128 + N after signal N).
int record_failure(const std::string &tool, const std::string &why);

// A run whose keys are typed as it goes (tesk-compare --window): start, once the output is open
// and before any program starts (false, with why, when it cannot: no window), and key(k), the key
// of frame k as run_programs takes it; stop after the run, however it went (false, with why, when
// something it kept was lost).
struct live_keys {
    std::function<bool(std::string &why)> start;
    std::function<unsigned char(long k)> key;
    std::function<bool(std::string &why)> stop;
};

// Runs the programs with their frames written to path, through pipes (run_programs), with progress
// on standard error as "tool: what", each set of frames handed to take (which adds to the output),
// then the output finished, a line saying what was written, and the output put in place only once
// that line is out (standard output full or closed leaves no output). With live, the keys are
// typed as it runs, there is no progress, and an empty path writes nothing. The tool's exit
// status.
int record_runs(const std::string &tool, const std::string &what, const std::vector<program_run> &runs,
                const std::string &path, output_kind kind, const record_options &o,
                const std::function<bool(std::vector<frame> &frames, frame_output &output, std::string &why)> &take,
                const live_keys *live = nullptr);
