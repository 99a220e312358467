// What portable_math.cpp's fast paths and portable_math_exact.cpp's exact paths share, and what
// the tests look at: the exact paths themselves and how often the fast ones hand over to them.
#pragma once

#include <cstdint>

namespace portable::detail {

// sin(|x| + quarter_turns pi/2): sin |x| when quarter_turns is 0, cos x when it is 1, rounded to
// nearest by arithmetic on integers at a precision raised until the rounding is certain. Finite
// |x| >= 2^-27; slow (microseconds), for the rare arguments where the fast path cannot decide.
double exact_sin_cos(double x, int quarter_turns);

// x^n for finite x > 0 and 1 <= n <= 1024, rounded to nearest from the exact integer power of
// x's significand: every bit of it, so no argument can be undecided.
double exact_integer_power(double x, int n);

// The fast paths with the plain arithmetic (fused false) or the fused multiply-add (true, on a
// processor that has it): sin(x + quarter_turns pi/2) for quarter_turns 0 (sin) and 1 (cos),
// and x^n for finite x > 0 and 1 <= n <= 1024. sin, cos and pow take the fused ones where they
// can; the tests check both.
bool fused_multiply_add_available();
double sin_cos_with(double x, int quarter_turns, bool fused);
double integer_power_with(double x, int n, bool fused);

// How many calls each fast path handed to an exact path since the program started (for the
// tests and benchmarks that report how rare that is; relaxed counters, cheap next to the work).
struct exact_path_counts {
    uint64_t sin_cos, pow;
};
exact_path_counts exact_paths_taken();

}  // namespace portable::detail
