// The drawing settings read from the environment: TESK_THREADS, TESK_COVERAGE and TESK_SIMD.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drawing_settings.h"
#include "program.h"
#include "setting_text.h"

namespace {

#ifndef __EMSCRIPTEN__
// TESK_THREADS: a whole number from 1 to most_threads fixes the threads; otherwise 0, the
// processor's cores.
int threads_from_environment() {
    const char *text = std::getenv("TESK_THREADS");
    if (!text || !*text) return 0;
    // Digits only: strtol would also take leading blanks and a sign (" 5", "+3").
    char *end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || n < 1 || n > raster::most_threads) {
        std::fprintf(stderr, "TESK_THREADS: %s is not a whole number from 1 to %d; the processor's cores are used\n",
                     quoted_setting(text).c_str(), raster::most_threads);
        return 0;
    }
    return static_cast<int>(n);
}
#endif

// TESK_COVERAGE: on or 1 draws every frame nearest first, off or 0 none, unset or empty as the
// frame's geometry says.
raster::coverage_choice coverage_from_environment() {
    const char *text = std::getenv("TESK_COVERAGE");
    if (!text || !*text) return raster::coverage_choice::automatic;
    const std::string t = text;
    if (t == "on" || t == "1") return raster::coverage_choice::always;
    if (t == "off" || t == "0") return raster::coverage_choice::never;
    std::fprintf(stderr, "TESK_COVERAGE: %s is neither on nor off; it is chosen by the frame's geometry\n",
                 quoted_setting(text).c_str());
    return raster::coverage_choice::automatic;
}

#if defined(__x86_64__) || defined(__i386__)
// TESK_SIMD: baseline or avx2 keeps teskfake's and teskreal's lanes that narrow at most.
raster::lane_limit lanes_from_environment() {
    const char *text = std::getenv("TESK_SIMD");
    if (!text || !*text) return raster::lane_limit::widest;
    if (std::strcmp(text, "baseline") == 0) return raster::lane_limit::baseline;
    if (std::strcmp(text, "avx2") == 0) return raster::lane_limit::avx2;
    std::fprintf(stderr, "TESK_SIMD: %s is neither baseline nor avx2; the widest lanes the processor has are used\n",
                 quoted_setting(text).c_str());
    return raster::lane_limit::widest;
}
#endif

}  // namespace

raster::drawing_settings read_drawing_settings() {
    raster::drawing_settings settings;
    // The browser build draws on one thread, and has no lanes to choose between: those settings
    // are not read there.
#ifndef __EMSCRIPTEN__
    settings.threads = threads_from_environment();
#endif
    settings.coverage = coverage_from_environment();
#if defined(__x86_64__) || defined(__i386__)
    settings.lanes = lanes_from_environment();
#endif
    return settings;
}
