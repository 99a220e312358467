// Checks a file of sin, cos and pow results written by another build of portable_math (the
// browser build's, run in node) against MPFR's correctly rounded values: every argument of the
// list in tests/math/math_arguments.h must be there, in order, with the one right result.
//
//     check_portable_math RESULTS
//
// RESULTS holds one record per argument: the function as a 32-bit number, x, y and the result as
// doubles, in the byte order of this machine and the browser's (both little-endian).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "math_arguments.h"
#include "mpfr_reference.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_portable_math RESULTS\n");
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    const auto list = math_arguments::all();
    long differ = 0, read = 0;
    for (const auto &a : list) {
        unsigned char record[28];
        if (std::fread(record, sizeof record, 1, in) != 1) break;
        uint32_t f;
        double x, y, result;
        std::memcpy(&f, record, 4);
        std::memcpy(&x, record + 4, 8);
        std::memcpy(&y, record + 12, 8);
        std::memcpy(&result, record + 20, 8);
        if (f != static_cast<uint32_t>(a.f) || std::memcmp(&x, &a.x, 8) != 0 || std::memcmp(&y, &a.y, 8) != 0) {
            std::fprintf(stderr, "%s: record %ld is not the argument list's (%u, %a, %a)\n", argv[1], read, f, x, y);
            std::fclose(in);
            return 1;
        }
        read++;
        double want = mpfr_reference::value(a.f, a.x, a.y);
        if (std::memcmp(&result, &want, 8) != 0 && !(std::isnan(result) && std::isnan(want)) && ++differ <= 10)
            std::printf("function %u (%a, %a): %a, correctly rounded %a\n", f, x, y, result, want);
    }
    std::fclose(in);
    std::printf("%s: %ld of %zu results checked, %ld differ from the correctly rounded value\n", argv[1], read,
                list.size(), differ);
    if (read != static_cast<long>(list.size())) {
        std::fprintf(stderr, "%s: cut short after %ld records\n", argv[1], read);
        return 1;
    }
    return differ == 0 ? 0 : 1;
}
