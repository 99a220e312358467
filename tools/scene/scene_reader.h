// Readers of files the tool cannot trust (meshes, images), each run in a child process of its
// own: bounded in time and memory, without a core, ended with the tool and stopped on request.
#pragma once

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>

// What a reader, which runs in a process of its own, may take before it is stopped. Its time
// is its own work: the processor time it uses, and a far bound on the clock for a reader that
// waits without working; the time it spends stopped (Ctrl+Z, SIGSTOP) counts against neither.
struct import_limits {
    double seconds = 0;               // of processor time; 0: reader_seconds of the file
    double clock_seconds = 0;         // on the clock, while it is not stopped; 0: ten times seconds
    size_t max_points = 0;            // a mesh's points, and its triangles, each; 0: max_import_points
    size_t memory_bytes = 0;          // of address space beyond the tool's own; 0: half the machine's memory, 1 to 4 GB
    void (*child_setup)() = nullptr;  // run first in the reading process, when given
    // When given, the reader is stopped as soon as this turns non-zero (a stop signal's number),
    // and the reading fails.
    const volatile std::sig_atomic_t *stop = nullptr;
};

// The processor time a reader gets for a file of this many bytes: 5 s, and 2 s more for each MB (2^20
// bytes), to the nearest whole second, at most 60 s. A small file the reader spins on is
// refused within seconds; a large one still gets the full minute.
double reader_seconds(unsigned long long file_bytes);

// The parent's end of the pipe from the reader, read against the deadline.
class reader_input {
public:
    virtual ~reader_input() = default;
    // Exactly size bytes, or false at the end of the data, on an error, when time is up or when
    // the reader is stopped.
    virtual bool read(void *data, size_t size) = 0;
};

// The child's side: what read_in_child's work sends. A result is begin_result and then its
// bytes (send); a failure is a text (send_failure), which the parent reports as the reason.
bool begin_result(int fd);
bool send(int fd, const void *data, size_t size);
void send_failure(int fd, const std::string &text);
// The reader found it had no memory left (assimp reports a failed allocation as a text).
void send_out_of_memory(int fd);

// Runs work(fd) in a child process within limits (seconds 0: reader_seconds(file_bytes)); the
// child's signal handlers are the default ones, it dies with the tool, and a bad_alloc or other
// exception in work is sent as a failure. take(in, why) reads what follows begin_result; true
// when the child sent a result, take accepted it and the child ended cleanly. Otherwise why is
// the failure text sent or take's reason, or says how the reader ended, always beginning with
// "the reader": "took longer than N s" (of processor time), "took longer than N s on the
// clock", "crashed (signal ...)", "ran out of memory (it may use N MB)", "was stopped (...)".
bool read_in_child(const import_limits &limits, unsigned long long file_bytes, const std::function<void(int fd)> &work,
                   const std::function<bool(reader_input &in, std::string &why)> &take, std::string &why);
