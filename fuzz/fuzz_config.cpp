// Fuzzes the configuration reader with arbitrary phong.cfg contents.
#include <cstring>

#include "fuzz_support.h"
#include "initcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const in_work_folder here;
    write_input("phong.cfg", data, size);
    const int free_before = lowest_free_descriptor();
    try {
        read_config();
    } catch (const fatal_stop &) {
        require(lowest_free_descriptor() == free_before, "phong.cfg left open by a fatal error");
        return 0;
    }
    require(lowest_free_descriptor() == free_before, "phong.cfg left open");
    // Every name obeys the name rule: letters, digits and full stops, at most 12 of them.
    for (const char *name : {objfile, picfile, palfile}) {
        size_t n = strnlen(name, 13);
        require(n <= 12, "a name longer than 12 characters");
        for (size_t i = 0; i < n; i++) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            require((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.',
                    "a name character outside the name rule");
        }
    }
    require(objraw == 0 || objraw == 1, "objraw neither 0 nor 1");
    return 0;
}
