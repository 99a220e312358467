// Checks a file of sin, cos and pow results written by another build of portable_math (the
// browser build's, run in node) against MPFR's correctly rounded values: every argument of the
// list in tests/math/math_arguments.h must be there, in order, with the one right result.
//
//     check_portable_math RESULTS
//
// RESULTS holds one record per argument, as math_arguments::write_record lays it out.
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
        unsigned char record[math_arguments::record_size];
        if (std::fread(record, sizeof record, 1, in) != 1) break;
        double result;
        math_arguments::argument got = math_arguments::read_record(record, result);
        if (got.f != a.f || std::memcmp(&got.x, &a.x, 8) != 0 || std::memcmp(&got.y, &a.y, 8) != 0) {
            std::fprintf(stderr, "%s: record %ld is not the argument list's (%u, %a, %a)\n", argv[1], read,
                         static_cast<unsigned>(got.f), got.x, got.y);
            std::fclose(in);
            return 1;
        }
        read++;
        double want = mpfr_reference::value(a.f, a.x, a.y);
        if (std::memcmp(&result, &want, 8) != 0 && !(std::isnan(result) && std::isnan(want)) && ++differ <= 10)
            std::printf("function %u (%a, %a): %a, correctly rounded %a\n", static_cast<unsigned>(a.f), a.x, a.y,
                        result, want);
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
