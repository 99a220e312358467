// Conversions from double to integer that are defined for every input: truncation toward
// zero where the value fits, and a stated result where it does not.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// The bits of a double and the double of some bits: memcpy rather than std::bit_cast, which the
// browser build's C++ library does not have.
inline uint64_t bits_of(double x) {
    uint64_t i;
    std::memcpy(&i, &x, sizeof i);
    return i;
}
inline double double_of(uint64_t i) {
    double x;
    std::memcpy(&x, &i, sizeof x);
    return x;
}

// True when trunc(v) is a 32-bit signed integer; false for NaN and infinities.
inline bool fits_int32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

// trunc(v) as a 32-bit integer, saturated at the ends of the range; NaN gives 0.
inline int32_t saturate_to_int32(double v) {
    if (fits_int32(v)) return static_cast<int32_t>(v);
    if (std::isnan(v)) return 0;
    return v < 0 ? INT32_MIN : INT32_MAX;
}

// trunc(v) as a 16-bit integer, saturated at the ends of the range; NaN gives 0.
inline int16_t saturate_to_int16(double v) {
    if (v > -32769.0 && v < 32768.0) return static_cast<int16_t>(v);
    if (std::isnan(v)) return 0;
    return v < 0 ? INT16_MIN : INT16_MAX;
}

// trunc(v) modulo 65536, exactly, for every finite v (fmod of an integral double is exact);
// NaN and infinities, which have no integer part, give 0.
inline uint16_t trunc_mod65536(double v) {
    // One comparison on the common path (a pixel's map coordinates); -2^31 itself, and NaN, take
    // the general one.
    if (std::fabs(v) < 2147483648.0) return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(v)));
    if (!std::isfinite(v)) return 0;
    double r = std::fmod(std::trunc(v), 65536.0);  // exact, in (-65536, 65536)
    if (r < 0) r += 65536.0;
    return static_cast<uint16_t>(r);
}

// a - b and a * b in the wrapping 32-bit arithmetic of the old 32-bit registers.
inline int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
