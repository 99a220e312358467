// The DAC's palette: 256 entries of 6-bit red, green, blue, and their 8-bit expansion. Internal
// to platform/.
#pragma once

constexpr int dac_entries = 256;
constexpr int dac_bytes = 3 * dac_entries;  // red, green, blue of entry 0, then of entry 1, ...

// A 6-bit component (0 to 63; higher bits are dropped) as 8 bits, (c << 2) | (c >> 4), so 0 stays
// 0 and 63 becomes 255. Every backend, the capture and the screenshots expand through this.
inline unsigned char expand6(unsigned char c) {
    c &= 63;
    return static_cast<unsigned char>((c << 2) | (c >> 4));
}
