// What the fuzz targets share: fatal errors that return to the target instead of ending the
// process, a private working folder, and writing the input as a file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Thrown by error() in the fuzz builds; the message is the one the program would print.
struct fatal_stop {
    const char *message;
};

// Moves into a private temporary folder (once) and silences standard output.
void fuzz_setup();

// Writes the bytes as the named file of the working folder.
void write_input(const std::string &name, const uint8_t *data, size_t size);

// The lowest file descriptor not in use: a reader that leaves a stream open on any way out
// makes it grow from one input to the next.
int lowest_free_descriptor();

// Stops the run with a crash report when a loaded object breaks what every later stage relies on.
void require(bool condition, const char *what);
