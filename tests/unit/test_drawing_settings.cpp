// The drawing settings as the programs read them from the environment: what each value gives the
// rasterisers, and a bad value said on standard error and left at its default.
#include <gtest/gtest.h>

#include <string>

#include "drawing_settings.h"
#include "program.h"
#include "scoped_env.h"

namespace {

using raster::coverage_choice;
using raster::lane_limit;

// Each row sets one variable, reads the settings and compares all three fields as well as the
// exact text on standard error. A row therefore also fails when its variable disturbs another
// setting, or when a good value prints something.
TEST(drawing_settings, each_value_gives_its_setting_and_a_bad_one_the_default) {
    struct setting_case {
        const char *name, *value;
        int threads;
        coverage_choice coverage;
        lane_limit lanes;
        const char *said;
    };
    const coverage_choice automatic = coverage_choice::automatic;
    const lane_limit widest = lane_limit::widest;
    // Threads 0 is the default, where the processor's cores decide. An empty value gives the
    // defaults without a message. "065" is 65 in decimal, above the limit, but would be 53 and
    // accepted if read as octal. "On" is refused because case counts. The TESK_SIMD rows are built
    // only for x86.
    const setting_case cases[] = {
        {"TESK_THREADS", "", 0, automatic, widest, ""},
        {"TESK_THREADS", "1", 1, automatic, widest, ""},
        {"TESK_THREADS", "64", 64, automatic, widest, ""},
        {"TESK_THREADS", "065", 0, automatic, widest,
         "TESK_THREADS: \"065\" is not a whole number from 1 to 64; the processor's cores are used\n"},
        {"TESK_THREADS", "0", 0, automatic, widest,
         "TESK_THREADS: \"0\" is not a whole number from 1 to 64; the processor's cores are used\n"},
        {"TESK_COVERAGE", "on", 0, coverage_choice::always, widest, ""},
        {"TESK_COVERAGE", "1", 0, coverage_choice::always, widest, ""},
        {"TESK_COVERAGE", "off", 0, coverage_choice::never, widest, ""},
        {"TESK_COVERAGE", "0", 0, coverage_choice::never, widest, ""},
        {"TESK_COVERAGE", "On", 0, automatic, widest,
         "TESK_COVERAGE: \"On\" is neither on nor off; it is chosen by the frame's geometry\n"},
#if defined(__x86_64__) || defined(__i386__)
        {"TESK_SIMD", "baseline", 0, automatic, lane_limit::baseline, ""},
        {"TESK_SIMD", "avx2", 0, automatic, lane_limit::avx2, ""},
        {"TESK_SIMD", "wide", 0, automatic, widest,
         "TESK_SIMD: \"wide\" is neither baseline nor avx2; the widest lanes the processor has are used\n"},
#endif
    };
    for (const setting_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // All three are cleared first so that values from the caller's environment cannot reach a
        // row. The tested one is set afterwards and, declared last, is destroyed first, so the
        // outer ones are undone after it.
        scoped_env threads{"TESK_THREADS", nullptr}, coverage{"TESK_COVERAGE", nullptr}, lanes{"TESK_SIMD", nullptr};
        scoped_env tested{c.name, c.value};
        testing::internal::CaptureStderr();
        const raster::drawing_settings s = read_drawing_settings();
        // An empty expected text demands silence.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(s.threads, c.threads);
        EXPECT_EQ(s.coverage, c.coverage);
        EXPECT_EQ(s.lanes, c.lanes);
    }
}

}  // namespace
