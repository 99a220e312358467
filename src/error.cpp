// The fatal-error routine, on its own so that the fuzz targets can put one of theirs in its place.
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "port/standard_output.h"

void error(const char *p) {
    std::fputs(p, stdout);
    // 1 either way; a message that could not be written is said on standard error.
    std::exit(standard_output_status(1));
}
