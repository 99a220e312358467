// sin, cos and pow, correctly rounded: each returns the double nearest the exact value, ties to
// even, so every build (any compiler, -O level or -march, native or the browser's) gives the same
// bits, which the C libraries' own do not (glibc picks a variant by processor, the browser
// build's musl differs again). sqrt needs nothing of the kind: IEEE arithmetic rounds it exactly.
#pragma once

namespace portable {

// Every finite x; infinity and NaN give NaN, and sin(-0) is -0.
double sin(double x);
double cos(double x);

// Correctly rounded for every x when y is an integer from 1 to 1024; y = 0, and x = 1 with any y,
// give 1, as in C. Other exponents are passed to the C library's pow, without that promise.
double pow(double x, double y);

}  // namespace portable
