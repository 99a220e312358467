// The runs of tesk-record and tesk-compare: the programs run as child processes, headless with
// their frames read through pipes as they come; output written under a temporary name and put in
// place only when whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launch.h"
#include "record_frames.h"
#include "whole_file.h"

// Checks a scene folder the programs could start in; false with why naming it and the problem. A
// bare name that is no folder here and names a bundled scene becomes that scene's folder.
bool check_scene(std::string &folder, std::string &why);

// True when path names nothing, or force is given and it may be replaced; otherwise false with
// why saying so. A folder is replaced only when it holds nothing but a frame series (000001.png
// and so on), so that --force never takes a folder of other files.
bool free_to_replace(const std::string &path, bool force, std::string &why);

// Whether a new file or folder can be made at path: its folder is there, is a folder, and can be
// written to. False, with why naming the path and the folder, otherwise. A name ending in / is a
// folder's (the slashes are not part of it).
bool output_folder_ready(const std::string &path, std::string &why);

// A file the runs read, and what it is to them ("the scene's object").
struct run_input {
    std::string path, what;
};

// What the programs read in their runs: each executable, each scene folder, its phong.cfg and the
// object, picture and palette phong.cfg names.
std::vector<run_input> run_inputs(const std::vector<struct program_run> &runs);

// False, with why, when path is one of the inputs: the same file (a link or a symlink to it
// too), or the same name in the same folder when it is not there yet.
bool not_an_input(const std::string &path, const std::vector<run_input> &inputs, std::string &why);

// Makes the temporary an output is written in, beside path (a file open for writing, or a folder
// to fill), removed unless put; false with why.
bool stage_output(whole_file &staged, const std::string &path, bool folder, std::string &why);

// Puts a staged output at path: never over anything unless force, and then only over what
// free_to_replace allows (a frame series of an earlier run is removed first).
bool put_output(whole_file &staged, const std::string &path, bool folder, bool force, std::string &why);

// One program to run: its name, executable, scene folder and keys (the TESK_KEYS form).
struct program_run {
    std::string name, executable, scene, keys;
};

// How many frames a run with these keys shows: up to and with the first "a", or one more than
// the keys when there is none (the keys used up end the run as an "a" does).
long frames_for_keys(const std::string &keys);

// Runs the programs at once, each headless in its scene with its keys and its frames written to
// a pipe of its own (TESK_CAPTURE=fd:3), and hands take the k-th frame of all of them together
// (frame k = frames[i] of program i), for k = 1, 2, ... A program waits, blocked on its pipe,
// until its frames are taken: nothing is written to a disk and nothing paces the programs but
// the pipes. progress(k) follows each take. False, with why, when a program fails (why then names
// it, its exit status and what it printed), the runs do not give the same number of frames, take
// returns false, or a stop signal came; every program still running is then ended. A tool that
// ends however it ends (SIGKILL too) closes the pipes, and each program ends at its next frame.
// With live_key the keys are typed as the programs run instead of the runs' own: before frame k
// is read, live_key(k) gives its key (0 for none, "a" the last), written to every program through
// a pipe it reads a byte a frame from (TESK_KEYS_IN=fd:4), so that all take it on frame k.
bool run_programs(const std::vector<program_run> &runs,
                  const std::function<bool(std::vector<frame> &frames, std::string &why)> &take,
                  const std::function<void(long done)> &progress, std::string &why,
                  const std::function<unsigned char(long k)> &live_key = nullptr);

// Progress on standard error: "tool: what: frame k of n", rewritten in place on a terminal (at
// most every tenth of a second) and otherwise a line at every tenth of the whole.
class progress_line {
public:
    progress_line(std::string prefix, long total);
    void update(long done);
    void finish();

private:
    std::string prefix_;
    long total_;
    bool terminal_;
    long shown_ = -1;
    long long last_ms_ = 0;
};

// A number option: a whole number from low to high, nothing else.
bool whole_number(const std::string &text, long low, long high, long &value);
