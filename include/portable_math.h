// sin, cos and pow, the same to the last bit in every build. The C libraries do not agree there:
// glibc (which picks a variant by processor) and the browser build's musl differ in about three
// results in a hundred for sin and cos and seven in ten thousand for pow, so the programs take
// these three from here. sqrt needs nothing of the kind: IEEE arithmetic rounds it exactly everywhere.
#pragma once

namespace portable {

// The functions of musl's libm (from FreeBSD's msun for sin and cos, from Arm's optimized
// routines for pow), in plain double arithmetic with no fused multiply-add, so that any compiler
// at any -march gives the same bits. Errors below one unit in the last place.
double sin(double x);
double cos(double x);
double pow(double x, double y);

}  // namespace portable
