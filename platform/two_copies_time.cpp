// Two copies of 64000 bytes, timed: the floor a frame's cost is told against.
#include "two_copies_time.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Times back-to-back memcpy pairs on a steady clock and averages them over a round; the median
// function repeats rounds on its own buffers, so a few slow rounds do not set the result.
constexpr size_t copy_bytes = 64000;

// Keeps the compiler from dropping copies whose results nobody reads.
void keep(const void *p) { asm volatile("" : : "g"(p) : "memory"); }

}  // namespace

// Needs pairs of at least 1, since the elapsed time is divided by it.
double two_copies_microseconds(unsigned char *shown, unsigned char *drawn, const unsigned char *background, int pairs) {
    using clock_type = std::chrono::steady_clock;
    const clock_type::time_point start = clock_type::now();
    for (int k = 0; k < pairs; k++) {
        std::memcpy(shown, drawn, copy_bytes);
        keep(shown);
        std::memcpy(drawn, background, copy_bytes);
        keep(drawn);
    }
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count() / pairs;
}

double two_copies_median_microseconds(int rounds, int pairs) {
    std::vector<unsigned char> shown(copy_bytes), drawn(copy_bytes, 1), background(copy_bytes, 2);
    std::vector<double> times;
    for (int r = 0; r < rounds; r++)
        times.push_back(two_copies_microseconds(shown.data(), drawn.data(), background.data(), pairs));
    // Only the middle element needs its sorted place: of 5 rounds, index 2, the third smallest; of
    // 4, the upper middle one. Needs at least one round.
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
}
