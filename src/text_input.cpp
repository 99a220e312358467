// Text-mode characters and scanf-like numbers for phong.cfg and the object files.
#include "port/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The white space that formatted input skips in front of a number (isspace of the C locale).
bool is_white_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips white space; returns the first other character, or EOF.
int skip_white_space(FILE *f) {
    int c = std::getc(f);
    while (is_white_space(c)) c = std::getc(f);
    return c;
}

// Gives back the character that ended a number, as scanf does; nothing to give back at EOF
// (and the end-of-file indicator, set by the getc that found the end, stays set).
void push_back(int c, FILE *f) {
    if (c != EOF) std::ungetc(c, f);
}

}  // namespace

int open_regular_file(const char *name, bool &not_regular) {
    not_regular = false;
    // Looked at before it is opened: opening a FIFO blocks until someone writes to it, and
    // opening a device can act on it.
    struct stat info;
    if (stat(name, &info) != 0) return -1;
    if (!S_ISREG(info.st_mode)) {
        not_regular = true;
        return -1;
    }
    // The name may have been replaced since: without blocking, never as our terminal, and
    // looked at once more.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        not_regular = true;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FILE *open_text_file(const char *name) {
    bool not_regular;
    int fd = open_regular_file(name, not_regular);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "r");
    if (!f) close(fd);
    return f;
}

int text_getc(FILE *f) {
    int c = std::getc(f);
    if (c != '\r') return c;
    int next = std::getc(f);
    if (next == '\n') return '\n';
    push_back(next, f);
    return '\r';
}

scan_status scan_double(FILE *f, double &value) {
    int c = skip_white_space(f);
    if (c == EOF) return scan_status::end_of_input;

    // The characters of the number, checked against the decimal grammar as they come, so the
    // conversion below never sees anything else; at most longest_number of them, so that an
    // endless run of digits costs neither endless memory nor endless reading.
    std::string text;
    bool too_long = false;
    auto take = [&](char ch) {
        if (text.size() == longest_number) {
            too_long = true;
            return false;
        }
        text += ch;
        c = std::getc(f);
        return true;
    };
    if (c == '+' || c == '-') take(static_cast<char>(c));
    int mantissa_digits = 0;
    while (is_digit(c) && take(static_cast<char>(c))) mantissa_digits++;
    if (c == '.' && take('.')) {
        while (is_digit(c) && take(static_cast<char>(c))) mantissa_digits++;
    }
    if (too_long) return scan_status::out_of_range;
    if (mantissa_digits == 0) {
        push_back(c, f);
        return scan_status::not_a_number;
    }
    if (c == 'e' || c == 'E') {
        take('e');
        if (c == '+' || c == '-') take(static_cast<char>(c));
        if (too_long) return scan_status::out_of_range;
        if (!is_digit(c)) {
            push_back(c, f);
            return scan_status::not_a_number;
        }
        while (is_digit(c) && take(static_cast<char>(c))) {
        }
        if (too_long) return scan_status::out_of_range;
    }
    push_back(c, f);

    // text is now plain decimal, which strtod converts correctly rounded (to an infinity past
    // the double range). The programs never change the C locale, so the decimal point is '.'.
    value = std::strtod(text.c_str(), nullptr);
    return scan_status::converted;
}

scan_status scan_int32(FILE *f, int32_t &value) {
    int c = skip_white_space(f);
    if (c == EOF) return scan_status::end_of_input;

    bool negative = false;
    int length = 0;
    if (c == '+' || c == '-') {
        negative = c == '-';
        length++;
        c = std::getc(f);
    }
    if (!is_digit(c)) {
        push_back(c, f);
        return scan_status::not_a_number;
    }
    // The magnitude, held below 2^31 + 1 so it never overflows however many digits follow; the
    // digits are not read past longest_number characters.
    constexpr int64_t limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    bool too_large = false;
    while (is_digit(c)) {
        if (++length > longest_number) return scan_status::out_of_range;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) {
            too_large = true;
            magnitude = limit + 1;
        }
        c = std::getc(f);
    }
    push_back(c, f);

    if (too_large || (!negative && magnitude == limit)) return scan_status::out_of_range;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return scan_status::converted;
}
