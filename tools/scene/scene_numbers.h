// Numbers given by the user, parsed whole and range-checked.
#pragma once

#include <string_view>

// The whole of text as a decimal integer from lo to hi: digits with an optional leading '-',
// no blanks, no '+', nothing after the digits. False (out untouched) otherwise.
bool parse_integer(std::string_view text, long long lo, long long hi, long long &out);
