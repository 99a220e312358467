// Built for the browser and run in node: this build's sin, cos and pow on the argument list of
// tests/math, written to a file for check_portable_math, which holds them against MPFR.
//
//     node portable_math_results.js RESULTS
#include <cstdio>

#include "math_arguments.h"
#include "port/portable_math.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: portable_math_results RESULTS\n");
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    long written = 0;
    for (const auto &a : math_arguments::all()) {
        double result = a.f == math_arguments::function::sin   ? portable::sin(a.x)
                        : a.f == math_arguments::function::cos ? portable::cos(a.x)
                                                               : portable::pow(a.x, a.y);
        unsigned char record[math_arguments::record_size];
        math_arguments::write_record(record, a, result);
        if (std::fwrite(record, sizeof record, 1, out) != 1) break;
        written++;
    }
    if (std::fclose(out) != 0 || written == 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %ld results\n", argv[1], written);
    return 0;
}
