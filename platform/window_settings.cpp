// TESK_SCALE, TESK_ASPECT, TESK_PIXELS, TESK_FULLSCREEN, TESK_VSYNC and TESK_PRESENT_LOG.
#include "window_settings.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setting_text.h"

namespace {

// The variable's value, or null when it is unset or empty.
const char *value_of(const char *name) {
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Expects setting to hold its default already and writes it only on a match, so the message for a
// bad value can print setting as the one used.
void read_switch(const char *name, bool &setting) {
    const char *value = value_of(name);
    if (!value) return;
    if (strcasecmp(value, "on") == 0 || std::strcmp(value, "1") == 0)
        setting = true;
    else if (strcasecmp(value, "off") == 0 || std::strcmp(value, "0") == 0)
        setting = false;
    else
        std::fprintf(stderr, "%s: %s is neither on nor off; %s is used\n", name, quoted_setting(value).c_str(),
                     setting ? "on" : "off");
}

void read_scale(int &scale) {
    const char *value = value_of("TESK_SCALE");
    if (!value) return;
    char *end = nullptr;
    long n = std::strtol(value, &end, 10);
    // strtol alone would take leading blanks and a sign, so the first character must be a digit;
    // the end test refuses "3x". A number too big for long comes back as LONG_MAX, which the range
    // test refuses. "0" is refused too, though 0 is the default's own value.
    if (*value >= '0' && *value <= '9' && *end == '\0' && n >= 1 && n <= largest_scale_setting) {
        scale = static_cast<int>(n);
        return;
    }
    std::fprintf(stderr,
                 "TESK_SCALE: %s is not a whole number from 1 to %d; the largest scale that fits the desktop is used\n",
                 quoted_setting(value).c_str(), largest_scale_setting);
}

// Letter case is ignored, and an unknown word leaves pixels as it came in.
void read_pixels(pixel_filter &pixels) {
    const char *value = value_of("TESK_PIXELS");
    if (!value) return;
    if (strcasecmp(value, "sharp") == 0)
        pixels = pixel_filter::sharp;
    else if (strcasecmp(value, "smooth") == 0)
        pixels = pixel_filter::smooth;
    else
        std::fprintf(stderr, "TESK_PIXELS: %s is neither sharp nor smooth; %s is used\n", quoted_setting(value).c_str(),
                     pixels == pixel_filter::sharp ? "sharp" : "smooth");
}

}  // namespace

// The struct's initialisers supply the defaults, so they must be in place before the readers run.
// Bad values are reported in the order of these calls, and one doesn't stop the rest being read.
window_settings read_window_settings() {
    window_settings settings;
    read_scale(settings.scale);
    read_switch("TESK_ASPECT", settings.aspect);
    read_pixels(settings.pixels);
    read_switch("TESK_FULLSCREEN", settings.fullscreen);
    read_switch("TESK_VSYNC", settings.vsync);
    read_switch("TESK_PRESENT_LOG", settings.present_log);
    return settings;
}
