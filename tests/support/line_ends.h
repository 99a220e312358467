// Text as a DOS editor saves it, for the readers that must take both kinds of line end.
#pragma once

#include <string>

// text with every line feed preceded by a carriage return.
inline std::string dos_lines(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
