// TESK_CAPTURE=fd:N: the frames shown, as records on an inherited descriptor.
#include "capture_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "dac.h"
#include "write_fully.h"

namespace {

// The descriptor frames go to; -1 when nothing is written (not asked, refused, or ended).
int stream_fd = -1;
bool stream_asked = false;
bool run_ended = false;

long frames_shown = 0;
long frames_lost = 0;

// The palette of the last record sent; none is sent before the first.
unsigned char sent_palette[dac_bytes];
bool palette_sent = false;

// One record at its longest, built whole so that it goes out in as few writes as the pipe takes.
unsigned char record[stream_head_bytes + dac_bytes + frame_bytes];

void put_u32(unsigned char *at, std::uint32_t v) {
    for (int k = 0; k < 4; k++) at[k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace

std::optional<int> stream_descriptor(const char *setting) {
    if (!setting || std::strncmp(setting, "fd:", 3) != 0) return std::nullopt;
    const char *digits = setting + 3;
    size_t n = std::strlen(digits);
    if (n == 0 || n > 9 || std::strspn(digits, "0123456789") != n) return std::nullopt;
    int fd = 0;
    for (size_t k = 0; k < n; k++) fd = fd * 10 + (digits[k] - '0');
    return fd;
}

void stream_start(int fd) {
    stream_fd = -1;
    stream_asked = true;
    run_ended = false;
    frames_shown = frames_lost = 0;
    palette_sent = false;
    if (fd <= STDERR_FILENO) {
        std::fprintf(stderr,
                     "TESK_CAPTURE: descriptor %d is the program's standard %s, not one for frames; no frames are "
                     "captured\n",
                     fd,
                     fd == 0   ? "input"
                     : fd == 1 ? "output"
                               : "error");
        return;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        std::fprintf(stderr, "TESK_CAPTURE: descriptor %d is not open for writing (%s); no frames are captured\n", fd,
                     flags < 0 ? std::strerror(errno) : "it is open for reading only");
        return;
    }
    stream_fd = fd;
}

void stream_frame(const unsigned char *frame, const unsigned char *palette6) {
    if (!stream_asked) return;
    frames_shown++;
    if (stream_fd < 0) {
        frames_lost++;
        return;
    }
    const bool new_palette = !palette_sent || std::memcmp(sent_palette, palette6, dac_bytes) != 0;
    std::memcpy(record, stream_magic, 4);
    put_u32(record + 4, static_cast<std::uint32_t>(frames_shown));
    put_u32(record + 8, new_palette ? stream_has_palette : 0);
    size_t size = stream_head_bytes;
    if (new_palette) {
        std::memcpy(record + size, palette6, dac_bytes);
        size += dac_bytes;
    }
    std::memcpy(record + size, frame, frame_bytes);
    size += frame_bytes;
    // A reader that went away is handled here, so that the display is not left as it was.
    if (write_fully_without_sigpipe(stream_fd, record, size)) {
        if (new_palette) std::memcpy(sent_palette, palette6, dac_bytes);
        palette_sent = true;
        return;
    }
    const int error = errno;
    if (error == EPIPE)
        std::fprintf(stderr, "TESK_CAPTURE: the reader of descriptor %d went away at frame %ld; the run ends\n",
                     stream_fd, frames_shown);
    else
        std::fprintf(stderr, "TESK_CAPTURE: descriptor %d: frame %ld cannot be written (%s); the run ends\n", stream_fd,
                     frames_shown, std::strerror(error));
    stream_fd = -1;
    frames_lost++;
    run_ended = true;
}

bool stream_ended_run() { return run_ended; }

bool stream_report_losses() {
    if (frames_lost == 0) return false;
    std::fprintf(stderr, "TESK_CAPTURE: %ld of the %ld frames shown were not captured\n", frames_lost, frames_shown);
    return true;
}
