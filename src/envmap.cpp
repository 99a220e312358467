// The single shading map of tesk_env and teskfake, and the grid every shading map is built on.
#include <cmath>
#include <cstdint>

#include "initcode.h"
#include "port/portable_math.h"

unsigned char *env_map;
unsigned char *env_map2;

void build_map(unsigned char *map, unsigned char (*value)(double z)) {
    for (int i = 0; i < 256; i++) {
        for (int j = 0; j < 256; j++) {
            double x = (i - 127.5) / 127.5;
            double y = (j - 127.5) / 127.5;
            double temp = (1 - x * x) - y * y;
            map[i * 256 + j] = temp < 0 ? 0 : value(std::sqrt(temp));
        }
    }
}

void compute_env_map() {
    build_map(env_map, [](double z) {
        double m = 30;
        int16_t col = static_cast<int16_t>(30 * z * z * z);
        double z1 = portable::pow(z, m);
        col = static_cast<int16_t>(col + 250 * z1);
        if (col > 250) col = 250;
        return static_cast<unsigned char>(col);
    });
}
