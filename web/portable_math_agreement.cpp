// Built for the browser and run in node: portable_math.h's sin, cos and pow against the C
// library of the browser build, musl, which they were carried over from. Together with the
// native unit tests this ties the native builds' results to the browser's, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "numeric.h"
#include "portable_math.h"

namespace {

uint64_t state = 0x9E3779B97F4A7C15u;
uint64_t next_random() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}
double uniform() { return static_cast<double>(next_random() >> 11) * 0x1p-53; }

long checked = 0, differing = 0;

void compare(const char *name, double x, double y, double mine, double library) {
    checked++;
    if (bits_of(mine) == bits_of(library)) return;
    if (std::isnan(mine) && std::isnan(library)) return;
    if (++differing <= 10) std::printf("%s(%a, %a): portable %a, C library %a\n", name, x, y, mine, library);
}

void trig(double x) {
    compare("sin", x, 0, portable::sin(x), std::sin(x));
    compare("cos", x, 0, portable::cos(x), std::cos(x));
}

void power(double x, double y) { compare("pow", x, y, portable::pow(x, y), std::pow(x, y)); }

}  // namespace

int main() {
    // Spin angles as the frame loop sums them.
    for (int steps = -12; steps <= 12; steps++) {
        double speed = 0;
        for (int i = 0; i < (steps < 0 ? -steps : steps); i++)
            speed += steps > 0 ? 0.031415926535897934 : -0.031415926535897934;
        double angle = 0;
        for (int frame = 0; frame < 20000; frame++) trig(angle += speed);
    }
    // Everywhere: random bits of finite doubles, small and large, and the range the angles reach.
    for (int i = 0; i < 1000000; i++) {
        uint64_t b = next_random() & 0x7fefffffffffffffu;
        trig(double_of(b));
        trig((uniform() * 2 - 1) * 4000);
    }
    // The shading maps' grid and the highlight's argument, with the programs' exponents, then
    // other exponents and signs.
    for (int i = 0; i < 256; i++) {
        for (int j = 0; j < 256; j++) {
            double x = (i - 127.5) / 127.5, y = (j - 127.5) / 127.5;
            double t = (1 - x * x) - y * y;
            if (t < 0) continue;
            power(std::sqrt(t), 30);
            power(std::sqrt(t), 45);
        }
    }
    for (int i = 0; i < 1000000; i++) {
        power(uniform(), 12);
        power(uniform() * 4, (uniform() * 2 - 1) * 300);
        power(-uniform() * 4, static_cast<double>(static_cast<int>((uniform() * 2 - 1) * 100)));
        power(double_of(next_random() & 0x7fefffffffffffffu), uniform() * 2 - 1);
    }
    std::printf("portable_math: %ld results compared with the C library, %ld differ\n", checked, differing);
    return differing == 0 ? 0 : 1;
}
