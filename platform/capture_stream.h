// TESK_CAPTURE=fd:N: every frame shown, written as a record to an inherited descriptor, for a
// reader at the other end of a pipe. Internal to platform/.
//
// A record is a 12-byte head, then the palette when it is new, then the frame:
//   bytes 0-3    "TFRM"
//   bytes 4-7    the frame's number, 1 first, unsigned, least significant byte first
//   bytes 8-11   flags, the same way: bit 0 set when the 768 palette bytes follow; the others 0
//   768 bytes    the palette as the DAC holds it, 6-bit red, green, blue of entry 0, 1, ...
//                (in the first record, and in every record whose palette differs from the last
//                one sent)
//   64000 bytes  the frame's palette indices, 320 a row, the top row first
#pragma once

#include <cstdint>
#include <optional>

constexpr char stream_magic[4] = {'T', 'F', 'R', 'M'};
constexpr int stream_head_bytes = 12;
constexpr std::uint32_t stream_has_palette = 1;

// The descriptor a TESK_CAPTURE value names ("fd:3"), or nothing when it is not of that form.
// Only digits may follow "fd:", at most 9 of them.
std::optional<int> stream_descriptor(const char *setting);

// Writes the frames to fd from now on. A descriptor that is not open for writing, or that is the
// program's standard input, output or error, is refused on standard error; every frame shown is
// then lost.
void stream_start(int fd);

// The next record. The write blocks until the reader has taken room for it: that is the only
// pacing. A reader that went away ends the run as a closed window does (the next key is "a"),
// said on standard error; so does any other failed write.
void stream_frame(const unsigned char *frame, const unsigned char *palette6);

// True once the stream has ended the run (its reader went away).
bool stream_ended_run();

// True when frames shown were not written; it then says on standard error how many of how many.
bool stream_report_losses();
