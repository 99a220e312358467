// Text-mode characters and scanf-like numbers for phong.cfg and the object files.
#include "text_input.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// The white space that formatted input skips in front of a number (isspace of the C locale).
bool is_white_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

FILE *open_text_file(const char *name) {
    FILE *f = std::fopen(name, "r");
    struct stat info;
    if (f && fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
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
    // conversion below never sees anything else. Grows with the input: no fixed buffer.
    std::string text;
    if (c == '+' || c == '-') {
        text += static_cast<char>(c);
        c = std::getc(f);
    }
    int mantissa_digits = 0;
    while (is_digit(c)) {
        text += static_cast<char>(c);
        mantissa_digits++;
        c = std::getc(f);
    }
    if (c == '.') {
        text += '.';
        c = std::getc(f);
        while (is_digit(c)) {
            text += static_cast<char>(c);
            mantissa_digits++;
            c = std::getc(f);
        }
    }
    if (mantissa_digits == 0) {
        push_back(c, f);
        return scan_status::not_a_number;
    }
    if (c == 'e' || c == 'E') {
        text += 'e';
        c = std::getc(f);
        if (c == '+' || c == '-') {
            text += static_cast<char>(c);
            c = std::getc(f);
        }
        if (!is_digit(c)) {
            push_back(c, f);
            return scan_status::not_a_number;
        }
        while (is_digit(c)) {
            text += static_cast<char>(c);
            c = std::getc(f);
        }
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
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(f);
    }
    if (!is_digit(c)) {
        push_back(c, f);
        return scan_status::not_a_number;
    }
    // The magnitude, held below 2^31 + 1 so it never overflows however many digits follow.
    constexpr int64_t limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    bool too_large = false;
    while (is_digit(c)) {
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
