// Whole runs of the programs for the tests, and what they leave behind.
#include "program_run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "family.h"

// Runs a program to its end through start_child and finish_child, and reads back the captured
// frames and files it left. finish_child has to come before the results are taken, because it
// collects the output and reaps the child, without which exit_code gives -1.
run_result run_in(const std::string &executable, const std::string &cwd, const std::map<std::string, std::string> &env,
                  double seconds, const std::vector<std::string> &args) {
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), args.begin(), args.end());
    child_process child = start_child(argv, env, -1, cwd);
    run_result result;
    result.timed_out = !finish_child(
        child, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
    result.exit_status = exit_code(child);
    result.out = std::move(child.out);
    result.err = std::move(child.err);
    return result;
}

std::vector<std::string> family_names() {
    std::vector<std::string> names;
    for (const family_member &m : family) names.emplace_back(m.name);
    return names;
}

std::string program_path(const std::string &name) { return std::string(TESK_BIN_DIR) + "/" + name; }

std::vector<indexed_image> captured_frames(const std::string &folder) {
    std::vector<indexed_image> frames;
    for (int k = 1;; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "/%06d.png", k);
        indexed_image image;
        // An unreadable image ends the list just as a missing one does, so frames[k] is the file
        // numbered k + 1, with no gaps.
        if (!std::filesystem::exists(folder + name) || !read_indexed_png(folder + name, image)) break;
        frames.push_back(std::move(image));
    }
    return frames;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
