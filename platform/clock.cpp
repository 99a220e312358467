// The millisecond clock on a monotonic source.
#include "clock.h"

#include <chrono>

int32_t clock_ms(void) {
    using namespace std::chrono;
    static const steady_clock::time_point origin = steady_clock::now();
    // Milliseconds since the first call wrap like the old 32-bit counter would, well past any run.
    auto ms = duration_cast<milliseconds>(steady_clock::now() - origin).count();
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}
