// The floor of any frame: the two copies of 64000 bytes every frame makes (the frame shown, the
// draw buffer refilled from the background), timed on this machine. A frame's cost is told
// against it, by the benchmark and, live, by the page.
#pragma once

// Microseconds a pair of copies takes, over `pairs` pairs: shown from drawn, then drawn from
// background, each 64000 bytes.
double two_copies_microseconds(unsigned char *shown, unsigned char *drawn, const unsigned char *background, int pairs);

// The middle of `rounds` rounds of `pairs` pairs each, in buffers of its own.
double two_copies_median_microseconds(int rounds, int pairs);
