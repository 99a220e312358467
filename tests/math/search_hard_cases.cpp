// Searches for the arguments of sin, cos and pow whose results lie closest to a midpoint between
// two doubles: the hardest to round. Only candidates are measured with MPFR at 320 bits: for sin
// and cos the arguments that the fast path hands to the exact path (all within about 2^-66 of a
// midpoint), for pow those that long double arithmetic puts within 2^-6 of one. Prints the
// closest found, for the table of hard cases in test_portable_math.cpp.
//
//     search_hard_cases [ARGUMENTS_PER_KIND]      (default 100000000)
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "math_arguments.h"
#include "portable_math_internal.h"

namespace {

math_arguments::random_bits random{0x2545F4914F6CDD1Du};
uint64_t next_random() { return random.next(); }
double uniform() { return static_cast<double>(next_random() >> 11) * 0x1p-53; }

// How far the exact value lies from the nearest midpoint, in units in the last place, as
// -log2: 70 means 2^-70 ulp.
double closeness(int function, double x, int n) {
    mpfr_t v, a;
    mpfr_inits2(320, v, a, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    if (function == 0)
        mpfr_sin(v, a, MPFR_RNDN);
    else if (function == 1)
        mpfr_cos(v, a, MPFR_RNDN);
    else
        mpfr_pow_ui(v, a, static_cast<unsigned long>(n), MPFR_RNDN);
    mpfr_abs(v, v, MPFR_RNDN);
    long exponent = mpfr_get_exp(v);               // v in [2^(exponent-1), 2^exponent)
    mpfr_mul_2si(v, v, 53 - exponent, MPFR_RNDN);  // the ulp is now 1
    mpfr_frac(v, v, MPFR_RNDN);
    mpfr_sub_d(v, v, 0.5, MPFR_RNDN);
    mpfr_abs(v, v, MPFR_RNDN);
    double d = mpfr_zero_p(v) ? 320 : -std::log2(mpfr_get_d(v, MPFR_RNDN));
    mpfr_clears(v, a, static_cast<mpfr_ptr>(nullptr));
    return d;
}

}  // namespace

int main(int argc, char **argv) {
    long count = argc > 1 ? std::atol(argv[1]) : 100000000;
    struct kind {
        const char *name;
        int function, n;
        double (*argument)();
    };
    const kind kinds[] = {
        {"sin, angles to 2^20", 0, 0, [] { return uniform() * 0x1p20; }},
        {"cos, angles to 2^20", 1, 0, [] { return uniform() * 0x1p20; }},
        {"sin, every binade", 0, 0,
         [] { return std::ldexp(1 + uniform(), static_cast<int>(next_random() % 1049) - 26); }},
        {"cos, every binade", 1, 0,
         [] { return std::ldexp(1 + uniform(), static_cast<int>(next_random() % 1050) - 27); }},
        {"pow 12", 2, 12, [] { return uniform(); }},
        {"pow 30", 2, 30, [] { return uniform(); }},
        {"pow 45", 2, 45, [] { return uniform(); }},
    };
    for (const kind &k : kinds) {
        std::multimap<double, double> closest;
        for (long i = 0; i < count; i++) {
            double x = k.argument();
            if (x == 0) continue;
            if (k.function == 2) {
                long double p = std::pow(static_cast<long double>(x), k.n);
                int exponent;
                long double units = std::ldexp(std::frexp(p, &exponent), 53);
                if (std::fabs(units - std::floor(units) - 0.5L) > 0x1p-6L) continue;
            } else {
                auto before = portable::detail::exact_paths_taken();
                portable::detail::sin_cos_with(x, k.function, true);
                if (portable::detail::exact_paths_taken().sin_cos == before.sin_cos) continue;
            }
            closest.emplace(closeness(k.function, x, k.n), x);
            if (closest.size() > 4) closest.erase(closest.begin());
        }
        std::printf("%s:\n", k.name);
        for (auto it = closest.rbegin(); it != closest.rend(); ++it)
            std::printf("    %a  (2^-%.1f ulp from a midpoint)\n", it->second, it->first);
        std::fflush(stdout);
    }
    return 0;
}
