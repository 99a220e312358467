// What the fuzz targets share: fatal errors that return to the target instead of ending the
// process, a private working folder for the files the readers open, and writing the input as a
// file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Thrown by error() in the fuzz builds; the message is the one the program would print.
struct fatal_stop {
    const char *message;
};

// The readers open their files by name in the current folder. For the length of one input the
// target works in a private temporary folder, and between inputs it is back where it started, so
// that the paths libFuzzer was given (corpus folders, files to run) mean what they meant on the
// command line. The folder goes when the process ends, however it ends.
class in_work_folder {
public:
    in_work_folder();
    ~in_work_folder();
    in_work_folder(const in_work_folder &) = delete;
    in_work_folder &operator=(const in_work_folder &) = delete;
};

// Writes the bytes as the named file of the working folder.
void write_input(const std::string &name, const uint8_t *data, size_t size);

// The lowest file descriptor not in use: a reader that leaves a stream open on any way out
// makes it grow from one input to the next.
int lowest_free_descriptor();

// Stops the run with a crash report when a loaded object breaks what every later stage relies on.
void require(bool condition, const char *what);
