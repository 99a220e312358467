// Integers through std::from_chars, which reports overflow instead of wrapping round.
#include "scene_numbers.h"

#include <charconv>
#include <system_error>

bool parse_integer(std::string_view text, long long lo, long long hi, long long &out) {
    long long v = 0;
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, v);
    if (error != std::errc() || stop != end || v < lo || v > hi) return false;
    out = v;
    return true;
}
