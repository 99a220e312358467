// Running one of the programs (or any executable) as a child process in a scene folder, with
// the platform's environment settings, and reading back what it printed and captured.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "indexed_png.h"

// A fresh temporary folder, removed with everything in it when the object goes.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes a file of the folder with exactly these bytes.
    void write(const std::string &name, const std::string &bytes) const;

private:
    std::string path_;
};

struct run_result {
    int exit_status = -1;  // the exit code, or -1 when the process did not exit normally
    bool timed_out = false;
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs the executable with the arguments args (none by default) in folder cwd, standard input
// from /dev/null, the current environment plus env (an empty value removes the variable), and a
// time limit after which the child is killed.
run_result run_in(const std::string &executable, const std::string &cwd,
                  const std::map<std::string, std::string> &env, double seconds = 60,
                  const std::vector<std::string> &args = {});

// The path of one of the four programs in the build.
std::string program_path(const std::string &name);

// The frames a run captured: 000001.png, 000002.png, ... in order, until the first missing one.
std::vector<indexed_image> captured_frames(const std::string &folder);

// Bytes of a file, for comparing.
std::string read_file_bytes(const std::string &path);
