// The millisecond clock.
#pragma once

#include <cstdint>

// Wall-clock milliseconds from a monotonic source; only differences are meaningful.
int32_t clock_ms(void);
