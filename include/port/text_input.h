// Opening the scene files (regular files only), and reading phong.cfg and the object files as
// the old DOS library did: text-mode characters and scanf-like numbers, on a FILE* opened in
// binary ("r" on Linux).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

// Owns an open stream and closes it however its reader is left, also through a fatal error
// that returns to a caller instead of ending the process (as in the fuzz builds).
struct stream_closer {
    void operator()(FILE *f) const { std::fclose(f); }
};
using text_stream = std::unique_ptr<FILE, stream_closer>;

// Opens the file name in the current directory read-only, or gives -1. Only a regular file (or
// a symbolic link to one) is opened: anything else (a folder, a FIFO, a device) is refused
// without blocking and without being opened, and not_regular is set then; it is cleared
// otherwise.
int open_regular_file(const char *name, bool &not_regular);

// Opens the file name in the current directory for reading, or gives null. Linux has no text
// mode, so it is opened as is and text_getc does DOS's line-end reading. Only a regular file is
// opened (see open_regular_file): a folder, which DOS could not open, or a FIFO or device, which
// could block or never end, also gives null.
FILE *open_text_file(const char *name);

// One character of f as DOS text mode delivers it: a carriage return immediately before a
// line feed reads as nothing (the line feed comes back); a lone carriage return stays one.
// EOF at the end of the file (or on a read error), with the stream's indicators as getc sets them.
int text_getc(FILE *f);

// The outcome of one formatted number read, as scanf would report it.
enum class scan_status {
    converted,     // a number was read and stored
    not_a_number,  // a matching failure: the text after the white space is not a number
    end_of_input,  // the file ended (or could not be read) before any character of a number
    out_of_range,  // a well-formed number that no valid file holds (nothing stored): an integer
                   // outside the 32-bit range, or any number longer than longest_number
};

// The most characters (sign, digits, point, exponent) a number may have. No double needs more
// than about 1100 to be written out exactly, so every number a file could mean fits; a longer one
// is not read to its end, and the memory and time a number costs stay bounded.
constexpr int longest_number = 4096;

// "%lf": skips white space, then reads [+-]digits[.digits][(e|E)[+-]digits] with at least one
// mantissa digit (before or after the point), the longest such prefix, and converts it
// correctly rounded. "nan", "inf", "infinity" and hexadecimal floats are not numbers; a
// decimal beyond the double range converts to an infinity (callers test for finiteness).
// As with scanf, the character that ends the number is pushed back, and a number that ends at
// the end of the file sets the end-of-file indicator. An exponent mark with no digit after it
// ("1e", "1e+") is a matching failure, its characters consumed.
scan_status scan_double(FILE *f, double &value);

// "%D" (and the corner count's "%d"): skips white space, then reads [+-]digits into 32 bits.
// End-of-file indicator and pushback as for scan_double.
scan_status scan_int32(FILE *f, int32_t &value);
