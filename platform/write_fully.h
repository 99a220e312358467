// Writing all of a buffer to a descriptor that may take it a piece at a time: a pipe, a socket,
// one left non-blocking by whoever opened it. Used by the frame stream and the tools' video stream.
#pragma once

#include <cstddef>

// Writes all size bytes of data to fd, however many writes it takes, through interrupted writes,
// and waiting for room where fd does not block. False, with errno set (EPIPE for a reader that
// went away, EIO when a write took nothing), when it could not; what was written before stays.
bool write_fully(int fd, const void *data, size_t size);

// The same with SIGPIPE held back while it writes, and taken back when this write raised it, so
// that a reader going away is an EPIPE for the caller to handle, not the end of the process (nor
// a stop signal for a tool that catches it).
bool write_fully_without_sigpipe(int fd, const void *data, size_t size);
