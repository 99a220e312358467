// Running one of the programs (or any executable) from start to end as a child process in a
// scene folder, with the platform's environment settings, and reading back what it printed and
// captured.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "indexed_png.h"
#include "temp_folder.h"

struct run_result {
    int exit_status = -1;  // the exit code, or -1 when the process did not exit normally
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the executable with the arguments args (none by default) to its end in folder cwd, as
// start_child does (standard input from /dev/null, the current environment plus env, an empty
// value removing the variable), and kills it when the time limit passes.
run_result run_in(const std::string &executable, const std::string &cwd, const std::map<std::string, std::string> &env,
                  double seconds = 60, const std::vector<std::string> &args = {});

// The names of the programs, in the family table's order.
std::vector<std::string> family_names();

// The path of one of the programs in the build.
std::string program_path(const std::string &name);

// The frames a run captured: 000001.png, 000002.png, ... in order, until the first missing one.
std::vector<indexed_image> captured_frames(const std::string &folder);

// Bytes of a file, for comparing.
std::string read_file_bytes(const std::string &path);
