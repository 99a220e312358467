// The correctly rounded values of sin, cos and pow, from MPFR: the judge of portable_math's.
#pragma once

#include <mpfr.h>

#include "math_arguments.h"

namespace mpfr_reference {

// The double nearest f(x) (or x^y), ties to even, subnormals and overflow as IEEE rounds them.
inline double value(math_arguments::function f, double x, double y) {
    // The double format's exponent range, so that mpfr_subnormalize rounds as IEEE does.
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t a, b, r;
    mpfr_inits2(53, a, b, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    int t = 0;
    switch (f) {
    case math_arguments::function::sin: t = mpfr_sin(r, a, MPFR_RNDN); break;
    case math_arguments::function::cos: t = mpfr_cos(r, a, MPFR_RNDN); break;
    case math_arguments::function::pow: t = mpfr_pow(r, a, b, MPFR_RNDN); break;
    }
    mpfr_subnormalize(r, t, MPFR_RNDN);
    double d = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
    return d;
}

}  // namespace mpfr_reference
