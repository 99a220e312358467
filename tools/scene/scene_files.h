// Reading the tool's inputs within bounds, and writing its outputs whole or not at all.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

#include "config_names.h"
#include "write_fully.h"

// write_fully: the platform's whole-buffer write (write_fully.h).

// open_regular_file: the tools' own (config_names.h).

// Reads at most `most` bytes from the start of a regular file. A FIFO, a device or a folder is
// refused without blocking on it; so is a file longer than `most` when longer_is_error is set.
// False (with why, which does not repeat the path) when the file cannot be used.
bool read_file_start(const std::string &path, size_t most, bool longer_is_error, std::string &out, std::string &why);

// A file to be written: where, and its bytes.
struct output_file {
    std::string path;
    std::string bytes;
};

// True when none of the paths is there (not even as a dangling link), or force allows replacing
// them; otherwise why names the first one there, or one whose status cannot be read.
bool free_to_write(const std::vector<std::string> &paths, bool force, std::string &why);

// Holds back the signals that end the tool (INT, TERM, HUP, QUIT, PIPE) while it lives; one that
// came meanwhile takes effect when it ends. Around a write, so that a signal never leaves a
// temporary file or half a scene behind.
class stop_signals_held {
public:
    stop_signals_held();
    ~stop_signals_held();
    stop_signals_held(const stop_signals_held &) = delete;
    stop_signals_held &operator=(const stop_signals_held &) = delete;

private:
    sigset_t before_;
};

// Writes every file to a temporary name in its own folder, and only when all of them are
// written in full renames them to their names. On any failure no temporary file remains and
// none of the files appears (why names the file and the reason). Files that are there are only
// replaced when force is true; without it, one that appears meanwhile is not replaced either.
// A signal that ends the tool meanwhile ends it once the files are in place.
bool write_files(const std::vector<output_file> &files, bool force, std::string &why);

// Makes the folder and any missing folders above it, recording those it made, outermost first.
bool make_folders(const std::string &dir, std::vector<std::string> &made, std::string &why);

// Removes the folders make_folders made, innermost first, where they are empty.
void remove_folders(const std::vector<std::string> &made);
