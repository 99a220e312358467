// The millisecond clock.
#pragma once

#include <cstdint>

// Wall-clock milliseconds from a monotonic source, counted from the first call; only the
// difference of two readings is meaningful. Wraps like a 32-bit counter, after 24 days.
int32_t clock_ms(void);
