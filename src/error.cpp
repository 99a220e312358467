// The fatal-error routine, on its own so that the fuzz targets can put one of theirs in its place.
#include <cstdio>
#include <cstdlib>

#include "common.h"

void error(const char *p) {
    std::fputs(p, stdout);
    std::exit(1);
}
