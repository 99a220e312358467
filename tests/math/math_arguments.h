// The arguments on which sin, cos and pow are checked against their correctly rounded values,
// natively and in the browser build: those the programs meet, a sweep across every binade, and
// the hard cases. Header-only, with no dependency, so that the browser build makes the same list.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace math_arguments {

enum class function : uint32_t { sin = 0, cos = 1, pow = 2 };

struct argument {
    function f;
    double x, y;  // y: pow's exponent
};

// Pseudo-random 64-bit numbers (xorshift64), the same sequence in every build.
struct random_bits {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

inline double from_bits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The hardest to round of those found by tests/math/search_hard_cases.cpp: their results lie
// within 2^-26 to 2^-32 of a unit in the last place of a midpoint between two doubles.
inline const std::vector<argument> &hard_cases() {
    static const std::vector<argument> list = {
#include "hard_cases.inc"
    };
    return list;
}

// One result as another build writes it for check_portable_math: the function as a 32-bit
// number, x, y and the result as doubles, in the machine's byte order (little-endian on both).
constexpr size_t record_size = 28;

inline void write_record(unsigned char (&record)[record_size], const argument &a, double result) {
    uint32_t f = static_cast<uint32_t>(a.f);
    std::memcpy(record, &f, 4);
    std::memcpy(record + 4, &a.x, 8);
    std::memcpy(record + 12, &a.y, 8);
    std::memcpy(record + 20, &result, 8);
}

inline argument read_record(const unsigned char (&record)[record_size], double &result) {
    uint32_t f;
    argument a{};
    std::memcpy(&f, record, 4);
    std::memcpy(&a.x, record + 4, 8);
    std::memcpy(&a.y, record + 12, 8);
    std::memcpy(&result, record + 20, 8);
    a.f = static_cast<function>(f);
    return a;
}

// The programs' own steps: a key press turns the spin speed by pi/100 and the lamp by pi/30.
constexpr double spin_step = 0.031415926535897934;
constexpr double lamp_step = 0.10471975511965977;

inline std::vector<argument> all() {
    std::vector<argument> list;
    auto trig = [&list](double x) {
        list.push_back({function::sin, x, 0});
        list.push_back({function::cos, x, 0});
    };
    // Spin angles as the frame loop sums them, for every speed from 40 presses one way to 40 the
    // other: the first 600 frames, then every 2000th frame to a million.
    for (int presses = -40; presses <= 40; presses++) {
        double speed = 0;
        for (int i = 0; i < (presses < 0 ? -presses : presses); i++) speed += presses < 0 ? -spin_step : spin_step;
        double angle = 0;
        for (int frame = 1; frame <= 1000000; frame++) {
            angle += speed;
            if (frame <= 600 || frame % 2000 == 0) trig(angle);
        }
    }
    // Lamp angles, 20000 presses each way.
    double lamp = 0, back = 0;
    for (int press = 0; press < 20000; press++) {
        trig(lamp += lamp_step);
        trig(back -= lamp_step);
    }
    // The shading maps' cosine z over their grid, with both maps' exponents.
    for (int i = 0; i < 256; i++) {
        for (int j = 0; j < 256; j++) {
            double x = (i - 127.5) / 127.5, y = (j - 127.5) / 127.5;
            double t = (1 - x * x) - y * y;
            if (t < 0) continue;
            list.push_back({function::pow, std::sqrt(t), 30});
            list.push_back({function::pow, std::sqrt(t), 45});
        }
    }
    // The highlight's argument across (0, 1], evenly and at random.
    random_bits random{0x9E3779B97F4A7C15u};
    auto next_random = [&random] { return random.next(); };
    for (int i = 1; i <= 50000; i++) list.push_back({function::pow, i / 50000.0, 12});
    for (int i = 0; i < 50000; i++)
        list.push_back({function::pow, static_cast<double>((next_random() >> 11) + 1) * 0x1p-53, 12});
    // Every binade: sin and cos of doubles with random significands from 2^-30 to the largest,
    // with both signs; pow of bases from the smallest subnormal to 2 with the programs' exponents,
    // and of bases near 1 with any exponent up to 1024.
    for (int i = 0; i < 40000; i++) {
        uint64_t b = next_random();
        uint64_t exponent = 1023 - 30 + (b >> 53) % (2047 - (1023 - 30));
        double x = from_bits((exponent << 52) | (next_random() & 0x000fffffffffffffu));
        trig(b & 1 ? -x : x);
    }
    const double exponents[] = {12, 30, 45};
    for (int i = 0; i < 30000; i++) {
        uint64_t b = next_random();
        double x = from_bits((((b >> 52) % 1024) << 52) | (next_random() & 0x000fffffffffffffu));
        list.push_back({function::pow, x, exponents[i % 3]});
        double near_one = 1 + (static_cast<double>(next_random() >> 11) * 0x1p-53 - 0.5) * 0x1p-6;
        list.push_back({function::pow, near_one, static_cast<double>(1 + next_random() % 1024)});
    }
    for (const argument &a : hard_cases()) list.push_back(a);
    return list;
}

}  // namespace math_arguments
