// The exact paths of sin, cos and pow: arithmetic on natural numbers of 64-bit words, for the
// rare arguments whose rounding the fast paths of portable_math.cpp cannot decide.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

#include "port/numeric.h"
#include "portable_math_internal.h"
#include "portable_math_tables.h"

namespace portable::detail {

namespace {

using u128 = unsigned __int128;

// The exact paths' numbers come from an arena on the stack of the call, since taking every
// intermediate from the heap would cost about as much as the arithmetic. Nothing is freed
// before the arena goes; what does not fit its buffer (the highest precisions, the largest
// powers) comes from the heap.
class arena {
public:
    arena() = default;
    arena(const arena &) = delete;
    arena &operator=(const arena &) = delete;
    ~arena() {
        for (void *block : spilled_) ::operator delete(block);
    }
    void *take(size_t bytes) {
        bytes = (bytes + 15) & ~size_t{15};
        if (bytes <= sizeof buffer_ - used_) {
            void *block = buffer_ + used_;
            used_ += bytes;
            return block;
        }
        spilled_.push_back(nullptr);  // room first, so that a failure here leaks nothing
        spilled_.back() = ::operator new(bytes);
        return spilled_.back();
    }

private:
    alignas(16) std::byte buffer_[4096];
    size_t used_ = 0;
    std::vector<void *> spilled_;
};

template <class T>
struct arena_allocator {
    using value_type = T;
    arena *home;
    explicit arena_allocator(arena &a) : home(&a) {}
    template <class U>
    arena_allocator(const arena_allocator<U> &other) : home(other.home) {}
    T *allocate(size_t n) { return static_cast<T *>(home->take(n * sizeof(T))); }
    void deallocate(T *, size_t) {}
    template <class U>
    bool operator==(const arena_allocator<U> &other) const {
        return home == other.home;
    }
};

// A natural number, least significant word first; no leading zero words are required. A new
// number takes the arena of the ones it is made from.
using natural = std::vector<uint64_t, arena_allocator<uint64_t>>;

natural multiply(const natural &a, const natural &b) {
    natural product(a.size() + b.size(), 0, a.get_allocator());
    for (size_t i = 0; i < a.size(); i++) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); j++) {
            u128 t = static_cast<u128>(a[i]) * b[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint64_t>(t);
            carry = static_cast<uint64_t>(t >> 64);
        }
        product[i + b.size()] = carry;
    }
    return product;
}

void add(natural &a, const natural &b) {  // a += b, a at least as long as b and the sum
    uint64_t carry = 0;
    for (size_t i = 0; i < a.size(); i++) {
        u128 t = static_cast<u128>(a[i]) + (i < b.size() ? b[i] : 0) + carry;
        a[i] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
    }
}

void subtract(natural &a, const natural &b) {  // a -= b, for a >= b
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size(); i++) {
        uint64_t bi = i < b.size() ? b[i] : 0;
        uint64_t d = a[i] - bi - borrow;
        borrow = (a[i] < bi || (a[i] == bi && borrow)) ? 1 : 0;
        a[i] = d;
    }
}

bool is_zero(const natural &a) {
    for (uint64_t w : a)
        if (w) return false;
    return true;
}

// a / d rounded down, in place.
void divide(natural &a, uint64_t d) {
    uint64_t rest = 0;
    for (size_t i = a.size(); i-- > 0;) {
        u128 t = (static_cast<u128>(rest) << 64) | a[i];
        a[i] = static_cast<uint64_t>(t / d);
        rest = static_cast<uint64_t>(t % d);
    }
}

int64_t bit_length(const natural &a) {
    for (size_t i = a.size(); i-- > 0;)
        if (a[i]) return static_cast<int64_t>(64 * i) + 64 - __builtin_clzll(a[i]);
    return 0;
}

// The `count` (<= 64) bits of a from bit `low` up; bits below 0 or beyond a's words are 0.
uint64_t bits_at(const natural &a, int64_t low, int count) {
    auto word = [&a](int64_t i) -> uint64_t {
        return i >= 0 && static_cast<size_t>(i) < a.size() ? a[static_cast<size_t>(i)] : 0;
    };
    int64_t w = low >= 0 ? low / 64 : -((63 - low) / 64);
    int shift = static_cast<int>(low - 64 * w);
    uint64_t out = word(w) >> shift;
    if (shift) out |= word(w + 1) << (64 - shift);
    return count < 64 ? out & ((uint64_t{1} << count) - 1) : out;
}

bool any_bit_below(const natural &a, int64_t position) {
    for (int64_t w = 0; w * 64 < position && static_cast<size_t>(w) < a.size(); w++) {
        uint64_t word = a[static_cast<size_t>(w)];
        if (position - w * 64 < 64) word &= (uint64_t{1} << (position - w * 64)) - 1;
        if (word) return true;
    }
    return false;
}

// a 2^-shift rounded down, in `words` words.
natural shift_down(const natural &a, int64_t shift, size_t words) {
    natural out(words, 0, a.get_allocator());
    for (size_t i = 0; i < words; i++) out[i] = bits_at(a, shift + 64 * static_cast<int64_t>(i), 64);
    return out;
}

// a 2^exponent rounded to the nearest double, ties to even, into the subnormals and to infinity.
double round_to_double(const natural &a, int64_t exponent) {
    int64_t length = bit_length(a);
    if (length == 0) return 0.0;
    int64_t lead = length - 1 + exponent;  // a's leading bit is worth 2^lead
    if (lead > 1023) return INFINITY;
    int64_t keep = lead >= -1022 ? 53 : lead + 1075;  // subnormals keep the bits down to 2^-1074
    if (keep < 0) return 0.0;                         // below 2^-1075
    int64_t low = length - keep;                      // the lowest bit kept
    uint64_t q = keep > 0 ? bits_at(a, low, static_cast<int>(keep)) : 0;
    bool half = bits_at(a, low - 1, 1) != 0;
    if (half && (any_bit_below(a, low - 1) || (q & 1))) q++;
    return std::ldexp(static_cast<double>(q), static_cast<int>(low + exponent));
}

// --- sin and cos ----------------------------------------------------------------------------

// The precisions tried, in 64-bit words after the point; the table of 2/pi has enough bits for
// the last with the largest exponent of a double.
constexpr size_t precisions[] = {2, 4, 8, 32};

// sin(r) (cosine false) or cos(r) for 0 <= r <= pi/4 as F = 64 `words` bits after the point
// (words + 1 words), by their Taylor series. Each term is the one before times r^2 divided by the
// next two factors of the factorial, each step rounded down. `error` is raised to a bound in units
// of 2^-F: with r within 4 units and r^2 within 8, a term's error is at most 0.31 of the one
// before (r^2 / 2) plus 8 times the term before over the divisor plus 2, so all terms' errors
// together, and the series' remainder once a term is 0, stay below 16 + 4 K for K terms; the
// bound taken is twice that.
natural taylor(const natural &r, size_t words, bool cosine, uint64_t &error) {
    const int64_t f = 64 * static_cast<int64_t>(words);
    natural r2 = shift_down(multiply(r, r), f, words + 1);
    natural term(words + 1, 0, r.get_allocator());
    if (cosine)
        term[words] = 1;
    else
        term = r;
    natural sum = term;
    uint64_t k = 0;
    for (uint64_t n = cosine ? 1 : 2;; n += 2) {
        term = shift_down(multiply(term, r2), f, words + 1);
        divide(term, n * (n + 1));
        k++;
        if (is_zero(term)) break;
        if (k & 1)
            subtract(sum, term);
        else
            add(sum, term);
    }
    error = 2 * (16 + 4 * k);
    return sum;
}

}  // namespace

double exact_sin_cos(double x, int quarter_turns) {
    // |x| = m 2^e, |x| >= 2^-27 (sin and cos answer below that themselves).
    uint64_t bits = bits_of(x) & 0x7fffffffffffffffu;
    uint64_t m = (bits & 0x000fffffffffffffu) | 0x0010000000000000u;
    int64_t e = static_cast<int64_t>(bits >> 52) - 1075;

    double nearest = 0;
    arena space;
    arena_allocator<uint64_t> numbers(space);
    for (size_t words : precisions) {
        const int64_t f = 64 * static_cast<int64_t>(words);
        // |x| 2/pi from the table's words first .. last: the words before the first add
        // multiples of 4 (x 2^128 times a word ending at bit 64 (first) has e + 128 - 64 first
        // >= 2 bits above the point), and those after the last less than m 2^-d, 2^-64 of a unit
        // of 2^-F, where d >= F + 117 is the product's count of bits after the point.
        int64_t first = (e + 126) / 64;
        int64_t last = (f + 117 + e + 128 + 63) / 64 - 1;
        natural window(numbers);
        window.reserve(static_cast<size_t>(last - first + 1));
        for (int64_t i = last; i >= first; i--) window.push_back(tables::two_over_pi[i]);
        natural product = multiply(window, natural({m}, numbers));
        int64_t d = 64 * (last + 1) - e - 128;
        natural y = shift_down(product, d - f, words + 1);  // |x| 2/pi with F bits after the point

        // The nearest multiple of pi/2 and what is left, as a fraction of pi/2 of at most 1/2.
        uint64_t quadrant = y[words] & 3;
        y[words] = 0;
        bool below = (y[words - 1] >> 63) != 0;  // the fraction is 1/2 or more
        if (below) {
            quadrant++;
            natural one(words + 1, 0, numbers);
            one[words] = 1;
            subtract(one, y);
            y = one;
        }
        natural half_pi(words + 1, 0, numbers);
        half_pi[words] = 1;
        for (size_t i = 0; i < words; i++) half_pi[words - 1 - i] = tables::half_pi_fraction[i];
        // r = y pi/2 within 4 units: y within 1, pi/2 within 1, the product rounded down.
        natural r = shift_down(multiply(y, half_pi), f, words + 1);

        // sin(q pi/2 + t) for t = +-r: sin t, cos t, -sin t, -cos t.
        unsigned q = static_cast<unsigned>(quadrant + static_cast<unsigned>(quarter_turns)) & 3;
        bool cosine = (q & 1) != 0;
        bool negative = (q & 2) != 0;
        if (!cosine && below) negative = !negative;  // sin(-r) = -sin r; cos(-r) = cos r
        uint64_t error = 0;
        natural v = taylor(r, words, cosine, error);

        if (bit_length(v) <= 64 && v[0] <= error) continue;  // r too close to 0 for this precision
        natural lower = v, upper = v, e_units({error}, numbers);
        subtract(lower, e_units);
        add(upper, e_units);
        double a = round_to_double(lower, -f), b = round_to_double(upper, -f);
        nearest = round_to_double(v, -f);
        if (negative) {
            a = -a;
            b = -b;
            nearest = -nearest;
        }
        if (a == b) return a;
    }
    // Undecided at 2048 bits: no double is known to come anywhere near (the hardest cases found
    // for sin and cos need about 120); the nearest at that precision.
    return nearest;
}

double exact_integer_power(double x, int n) {
    uint64_t bits = bits_of(x);
    uint64_t m = bits & 0x000fffffffffffffu;
    int64_t e = -1074;
    if (bits >> 52) {
        m |= 0x0010000000000000u;
        e = static_cast<int64_t>(bits >> 52) - 1075;
    }
    int zeros = __builtin_ctzll(m);
    m >>= zeros;
    e += zeros;
    arena space;
    arena_allocator<uint64_t> numbers(space);
    natural power({1}, numbers), base({m}, numbers);
    for (int k = n; k > 0; k >>= 1) {
        if (k & 1) power = multiply(power, base);
        if (k > 1) base = multiply(base, base);
    }
    return round_to_double(power, e * n);
}

}  // namespace portable::detail
