// The parts of the window that need no display: the letterbox, the sharp and smooth taps and the
// one-pass scaling, the window's settings, the frame pacing, and the screenshots' names.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "backend.h"
#include "capture.h"
#include "indexed_png.h"
#include "letterbox.h"
#include "pacing.h"
#include "program_run.h"
#include "scoped_env.h"
#include "window/scale.h"
#include "window/screenshot.h"
#include "window_settings.h"

namespace {

// --- The letterbox ---

TEST(Letterbox, TheLargestRectangleOfTheShapeCentred) {
    struct {
        int w, h, aspect_w, aspect_h;
        rectangle want;
    } cases[] = {
        {960, 720, 4, 3, {0, 0, 960, 720}},
        {1000, 600, 4, 3, {100, 0, 800, 600}},    // wider: bars left and right
        {700, 800, 4, 3, {0, 137, 700, 525}},     // taller: bars above and below
        {1280, 1024, 4, 3, {0, 32, 1280, 960}},   // a 5:4 screen in fullscreen
        {960, 720, 320, 200, {0, 60, 960, 600}},  // square pixels
        {1, 1, 4, 3, {0, 0, 1, 1}},               // never less than a pixel
        {0, 0, 4, 3, {0, 0, 1, 1}},
        {65535, 65535, 4, 3, {0, 8192, 65535, 49151}},                      // the largest side of a window
        {INT_MAX, INT_MAX, 320, 200, {0, 402653184, INT_MAX, 1342177279}},  // no product overflows
    };
    for (auto c : cases) {
        rectangle got = letterbox(c.w, c.h, c.aspect_w, c.aspect_h);
        EXPECT_EQ(std::vector<int>({got.x, got.y, got.w, got.h}),
                  std::vector<int>({c.want.x, c.want.y, c.want.w, c.want.h}))
            << c.w << " x " << c.h << " at " << c.aspect_w << ":" << c.aspect_h;
    }
}

// An output is drawn only while SDL can count its bytes in an int, and no side is longer than a
// display's; beyond, SDL's surface would wrap round and be given too little memory.
TEST(OutputDrawable, UpToTheBytesAnIntCountsAndNoLongerSideThanADisplays) {
    struct {
        int w, h;
        bool drawable;
    } cases[] = {
        {960, 720, true},      {1, 1, true},        {23170, 23170, true}, {23171, 23171, false},
        {40000, 40000, false}, {65535, 8192, true}, {65535, 8193, false}, {65536, 1, false},
        {1, 65536, false},     {0, 720, false},     {960, -1, false},     {INT_MAX, INT_MAX, false},
    };
    for (auto c : cases) EXPECT_EQ(output_drawable(c.w, c.h), c.drawable) << c.w << " x " << c.h;
}

// --- Taps ---

std::string describe(const std::vector<axis_tap> &taps) {
    std::string text;
    for (const axis_tap &t : taps)
        text += t.weight ? "(" + std::to_string(t.first) + "," + std::to_string(t.second) + " " +
                               std::to_string(t.weight) + ")"
                         : "(" + std::to_string(t.first) + ")";
    return text;
}

TEST(AxisTaps, WorkedExamples) {
    // Two pixels to five. Sharp doubles them by nearest neighbour (a texture of four), then
    // samples it: only the centre pixel, halfway between the two, is mixed. Smooth samples the
    // two pixels at 1/10, 3/10, 5/10, 7/10, 9/10 of the way: an edge repeated, then mixes.
    EXPECT_EQ(describe(axis_taps(2, 5, pixel_filter::sharp)), "(0)(0)(0,1 128)(1)(1)");
    EXPECT_EQ(describe(axis_taps(2, 5, pixel_filter::smooth)), "(0)(0,1 26)(0,1 128)(0,1 230)(1)");
    // Shrinking: both filters sample the frame itself.
    EXPECT_EQ(describe(axis_taps(4, 2, pixel_filter::sharp)), "(0,1 128)(2,3 128)");
    EXPECT_EQ(describe(axis_taps(4, 2, pixel_filter::smooth)), "(0,1 128)(2,3 128)");
}

TEST(AxisTaps, SharpAtAWholeScaleIsNearestNeighbour) {
    for (int source : {200, 320})
        for (int factor = 1; factor <= 4; factor++) {
            std::vector<axis_tap> taps = axis_taps(source, source * factor, pixel_filter::sharp);
            ASSERT_EQ(taps.size(), static_cast<size_t>(source * factor));
            for (int o = 0; o < source * factor; o++)
                ASSERT_EQ(describe({taps[o]}), "(" + std::to_string(o / factor) + ")")
                    << source << " times " << factor << ", pixel " << o;
        }
    // Smooth is smooth at any scale but one.
    EXPECT_EQ(describe(axis_taps(2, 4, pixel_filter::smooth)), "(0)(0,1 64)(0,1 192)(1)");
    EXPECT_EQ(describe(axis_taps(3, 3, pixel_filter::smooth)), "(0)(1)(2)");
}

TEST(AxisTaps, SharpMixesOnlyAtTheEdgesBetweenPixels) {
    // 200 lines shown as 720: three times by nearest neighbour, then 600 to 720 linearly. Every
    // line keeps pure rows, a mixed row lies only between two neighbours, and rows run in order.
    std::vector<axis_tap> sharp = axis_taps(200, 720, pixel_filter::sharp),
                          smooth = axis_taps(200, 720, pixel_filter::smooth);
    std::vector<int> pure_rows(200, 0);
    int mixed_sharp = 0, mixed_smooth = 0;
    for (size_t o = 0; o < sharp.size(); o++) {
        const axis_tap &t = sharp[o];
        if (t.weight == 0) {
            pure_rows[t.first]++;
        } else {
            mixed_sharp++;
            EXPECT_EQ(t.second, t.first + 1) << o;
            EXPECT_GT(t.weight, 0);
            EXPECT_LT(t.weight, 256);
        }
        if (o > 0) {
            EXPECT_GE(t.first, sharp[o - 1].first) << o;
        }
        if (smooth[o].weight) mixed_smooth++;
    }
    for (int y = 0; y < 200; y++) EXPECT_GE(pure_rows[y], 2) << "line " << y;
    // One mixed row for each of the 199 edges, two for a fifth of them; smooth mixes far more.
    EXPECT_GE(mixed_sharp, 199 + 199 / 5 - 1);
    EXPECT_LE(mixed_sharp, 199 + 199 / 5 + 1);
    EXPECT_GT(mixed_smooth, 2 * mixed_sharp);
}

TEST(OutputSpan, TheOutputPixelsThatASourceRangeReaches) {
    std::vector<axis_tap> taps = axis_taps(2, 5, pixel_filter::sharp);  // (0)(0)(0,1)(1)(1)
    struct {
        int first, last, start, count;
    } cases[] = {{0, 0, 0, 3}, {1, 1, 2, 3}, {0, 1, 0, 5}, {2, 5, 0, 0}};
    for (auto c : cases) {
        int start = -1, count = -1;
        output_span(taps, c.first, c.last, start, count);
        EXPECT_EQ(count, c.count) << c.first << " to " << c.last;
        if (c.count) {
            EXPECT_EQ(start, c.start) << c.first << " to " << c.last;
        }
    }
}

// --- The changed part of a frame ---

TEST(TakeChanges, TheSmallestRectangleHoldingEveryChangeAndTheFrameTaken) {
    std::vector<unsigned char> before(frame_bytes, 3);
    rectangle changed{-1, -1, -1, -1};
    struct {
        std::vector<int> pixels;  // y * frame_width + x of each changed pixel
        std::vector<int> want;    // x, y, w, h
    } cases[] = {
        {{frame_bytes - 1}, {319, 199, 1, 1}},  // the bottom-right pixel
        {{0}, {0, 0, 1, 1}},
        {{7 * frame_width + 5, 3 * frame_width + 100, 5 * frame_width + 0}, {0, 3, 101, 5}},
        // Each place in an eight-byte word, first and last of a row.
        {{40 * frame_width + 7}, {7, 40, 1, 1}},
        {{40 * frame_width + 8}, {8, 40, 1, 1}},
        {{40 * frame_width + 9, 40 * frame_width + 12}, {9, 40, 4, 1}},  // two in one word
        {{40 * frame_width + 17, 40 * frame_width + 18}, {17, 40, 2, 1}},
        {{40 * frame_width + 63, 41 * frame_width + 64}, {63, 40, 2, 2}},
        {{90 * frame_width + 311, 90 * frame_width + 312}, {311, 90, 2, 1}},
        {{90 * frame_width + 318, 199 * frame_width + 1}, {1, 90, 318, 110}},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> kept = before, after = before;
        for (int p : c.pixels) after[static_cast<size_t>(p)] = 7;
        ASSERT_TRUE(take_changes(kept.data(), after.data(), changed)) << c.pixels[0];
        EXPECT_EQ(std::vector<int>({changed.x, changed.y, changed.w, changed.h}), c.want) << c.pixels[0];
        EXPECT_TRUE(kept == after) << c.pixels[0];
        EXPECT_FALSE(take_changes(kept.data(), after.data(), changed)) << "taken twice: " << c.pixels[0];
    }
    std::vector<unsigned char> kept = before;
    EXPECT_FALSE(take_changes(kept.data(), before.data(), changed));
}

// A frame of another size (tesk-compare's 640 x 400 grid): rows of its own length, changes past
// the programs' 320 columns and 200 rows found and taken.
TEST(TakeChanges, AFrameOfItsOwnSize) {
    const frame_size grid{640, 400};
    std::vector<unsigned char> before(static_cast<size_t>(grid.w) * grid.h, 3), after = before, kept = before;
    after[static_cast<size_t>(1) * grid.w + 330] = 7;
    after[static_cast<size_t>(399) * grid.w + 639] = 7;
    rectangle changed{};
    ASSERT_TRUE(take_changes(kept.data(), after.data(), changed, grid));
    EXPECT_EQ(std::vector<int>({changed.x, changed.y, changed.w, changed.h}), std::vector<int>({330, 1, 310, 399}));
    EXPECT_TRUE(kept == after);
}

// --- Scaling in one pass ---

// A frame whose neighbouring pixels differ, and colours whose channels differ from each other.
std::vector<unsigned char> test_frame() {
    std::vector<unsigned char> frame(frame_bytes);
    for (int y = 0; y < frame_height; y++)
        for (int x = 0; x < frame_width; x++)
            frame[y * frame_width + x] = static_cast<unsigned char>((x * 7 + y * 13) ^ (x * y));
    return frame;
}

std::vector<uint32_t> test_colours() {
    std::vector<uint32_t> colours(256);
    for (uint32_t i = 0; i < 256; i++) colours[i] = (i * 37 & 255) << 24 | (255 - i) << 16 | (i * 101 & 255) << 8 | i;
    return colours;
}

uint8_t channel(uint32_t c, int k) { return static_cast<uint8_t>(c >> (8 * k)); }

// What the taps say a picture pixel is, channel by channel: the two frame rows mixed across,
// then the two results mixed down.
uint32_t expected_pixel(const std::vector<unsigned char> &frame, const std::vector<uint32_t> &colours,
                        const axis_tap &tx, const axis_tap &ty, int row_length = frame_width) {
    uint32_t result = 0;
    for (int k = 0; k < 4; k++) {
        auto across = [&](int row) {
            int a = channel(colours[frame[row * row_length + tx.first]], k);
            int b = channel(colours[frame[row * row_length + tx.second]], k);
            return (a * (256 - tx.weight) + b * tx.weight) >> 8;
        };
        int top = across(ty.first), bottom = across(ty.second);
        result |= static_cast<uint32_t>((top * (256 - ty.weight) + bottom * ty.weight) >> 8) << (8 * k);
    }
    return result;
}

TEST(ScaleFrame, EveryPixelIsWhatItsTapsSay) {
    std::vector<unsigned char> frame = test_frame();
    std::vector<uint32_t> colours = test_colours();
    struct {
        int w, h;
        pixel_filter filter;
    } cases[] = {
        {320, 240, pixel_filter::sharp},                                     // the frame's own width, mixed rows down
        {640, 480, pixel_filter::sharp},                                     // each column twice
        {960, 720, pixel_filter::sharp},                                     // three times across, mixed rows down
        {1280, 960, pixel_filter::sharp},                                    // four times
        {1920, 1440, pixel_filter::sharp},                                   // six times
        {700, 525, pixel_filter::sharp},                                     // mixed both ways
        {700, 525, pixel_filter::smooth},  {266, 200, pixel_filter::sharp},  // smaller than the frame
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        std::vector<axis_tap> xs = axis_taps(frame_width, c.w, c.filter), ys = axis_taps(frame_height, c.h, c.filter);
        std::vector<uint32_t> picture(static_cast<size_t>(c.w) * c.h);
        scale_frame(frame.data(), colours.data(), xs, ys, {0, 0, c.w, c.h},
                    reinterpret_cast<unsigned char *>(picture.data()), 4 * c.w);
        int wrong = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                if (picture[static_cast<size_t>(y) * c.w + x] != expected_pixel(frame, colours, xs[x], ys[y]) &&
                    wrong++ == 0)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        EXPECT_EQ(wrong, 0);
    }
}

// A frame of another size (tesk-compare's 640 x 400 grid) is read with its own rows: every
// pixel's taps land in the right row and column, to the right and below the programs' 320 x 200.
TEST(ScaleFrame, AFrameOfItsOwnSize) {
    const int fw = 640, fh = 400;
    std::vector<unsigned char> frame(static_cast<size_t>(fw) * fh);
    for (int y = 0; y < fh; y++)
        for (int x = 0; x < fw; x++) frame[static_cast<size_t>(y) * fw + x] = static_cast<unsigned char>(x * 3 + y * 7);
    std::vector<uint32_t> colours = test_colours();
    for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 960}, std::pair{700, 525}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<axis_tap> xs = axis_taps(fw, w, pixel_filter::sharp), ys = axis_taps(fh, h, pixel_filter::sharp);
        std::vector<uint32_t> picture(static_cast<size_t>(w) * h);
        scale_frame(frame.data(), colours.data(), xs, ys, {0, 0, w, h},
                    reinterpret_cast<unsigned char *>(picture.data()), 4 * w, fw);
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (picture[static_cast<size_t>(y) * w + x] != expected_pixel(frame, colours, xs[x], ys[y], fw) &&
                    wrong++ == 0)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ScaleFrame, APartDrawnAloneIsThatPartOfTheWholeAndNothingElse) {
    std::vector<unsigned char> frame = test_frame();
    std::vector<uint32_t> colours = test_colours();
    struct {
        int w, h;
        rectangle area;
    } cases[] = {
        {700, 525, {123, 45, 301, 222}},  // mixed both ways
        {960, 720, {124, 45, 301, 222}},  // starting and ending part of the way through a column
        {960, 720, {3, 0, 1, 1}},         // a single pixel
        {320, 240, {17, 31, 150, 120}},     {1920, 1440, {605, 301, 419, 333}},
        {1920, 1440, {600, 300, 420, 333}},  // ending where a column's pixels end
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", part at " + std::to_string(c.area.x) +
                     ", " + std::to_string(c.area.y));
        const int w = c.w, h = c.h, pitch = 4 * (w + 3);  // rows with a gap after them
        const rectangle area = c.area;
        std::vector<axis_tap> xs = axis_taps(frame_width, w, pixel_filter::sharp),
                              ys = axis_taps(frame_height, h, pixel_filter::sharp);
        std::vector<uint32_t> whole(static_cast<size_t>(pitch / 4) * h), part(whole.size(), 0xDEADBEEF);
        scale_frame(frame.data(), colours.data(), xs, ys, {0, 0, w, h}, reinterpret_cast<unsigned char *>(whole.data()),
                    pitch);
        scale_frame(frame.data(), colours.data(), xs, ys, area, reinterpret_cast<unsigned char *>(part.data()), pitch);
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < pitch / 4; x++) {
                bool inside = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
                uint32_t got = part[static_cast<size_t>(y) * (pitch / 4) + x];
                uint32_t want = inside ? whole[static_cast<size_t>(y) * (pitch / 4) + x] : 0xDEADBEEF;
                if (got != want && wrong++ == 0)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")" << (inside ? " inside" : " outside");
            }
        EXPECT_EQ(wrong, 0);
    }
}

// At the longest sides a window has, the picture's rows lie more than 4 GiB apart from its start:
// the corners drawn there are still what their taps say (a picture only reserved, not backed,
// except for the pages drawn on).
TEST(ScaleFrame, RowsFarIntoAHugePictureAreWhereTheyBelong) {
    std::vector<unsigned char> frame = test_frame();
    std::vector<uint32_t> colours = test_colours();
    const int side = largest_output_side, pitch = 4 * side;
    const size_t bytes = static_cast<size_t>(pitch) * side;
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED) << "cannot reserve " << bytes << " bytes";
    auto *picture = static_cast<unsigned char *>(memory);
    std::vector<axis_tap> xs = axis_taps(frame_width, side, pixel_filter::sharp),
                          ys = axis_taps(frame_height, side, pixel_filter::sharp);
    for (rectangle area :
         {rectangle{0, 0, 16, 8}, rectangle{side - 16, side - 8, 16, 8}, rectangle{30000, 40000, 9, 3}}) {
        SCOPED_TRACE("part at " + std::to_string(area.x) + ", " + std::to_string(area.y));
        scale_frame(frame.data(), colours.data(), xs, ys, area, picture, pitch);
        int wrong = 0;
        for (int y = area.y; y < area.y + area.h; y++)
            for (int x = area.x; x < area.x + area.w; x++) {
                uint32_t got;
                std::memcpy(&got, picture + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4, sizeof got);
                if (got != expected_pixel(frame, colours, xs[x], ys[y]) && wrong++ == 0)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
    munmap(memory, bytes);
}

// --- Settings ---

constexpr const char *setting_names[] = {"TESK_SCALE",      "TESK_ASPECT", "TESK_PIXELS",
                                         "TESK_FULLSCREEN", "TESK_VSYNC",  "TESK_PRESENT_LOG"};

TEST(WindowSettings, DefaultsWhenUnsetOrEmpty) {
    for (const char *value : {static_cast<const char *>(nullptr), ""}) {
        std::vector<std::unique_ptr<scoped_env>> env;
        for (const char *name : setting_names) env.push_back(std::make_unique<scoped_env>(name, value));
        testing::internal::CaptureStderr();
        window_settings s = read_window_settings();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(s.scale, 0);
        EXPECT_TRUE(s.aspect);
        EXPECT_EQ(s.pixels, pixel_filter::sharp);
        EXPECT_FALSE(s.fullscreen);
        EXPECT_TRUE(s.vsync);
        EXPECT_FALSE(s.present_log);
    }
}

TEST(WindowSettings, EachValueAndEachBadOne) {
    struct {
        const char *name, *value;
        const char *complaint;  // empty: accepted
        bool (*check)(const window_settings &);
    } cases[] = {
        {"TESK_SCALE", "2", "", [](const window_settings &s) { return s.scale == 2; }},
        {"TESK_SCALE", "16", "", [](const window_settings &s) { return s.scale == 16; }},
        {"TESK_SCALE", "0",
         "TESK_SCALE: \"0\" is not a whole number from 1 to 16; the largest scale that fits the desktop is used\n",
         [](const window_settings &s) { return s.scale == 0; }},
        {"TESK_SCALE", "17", "TESK_SCALE: \"17\"", [](const window_settings &s) { return s.scale == 0; }},
        {"TESK_SCALE", "2x", "TESK_SCALE: \"2x\"", [](const window_settings &s) { return s.scale == 0; }},
        {"TESK_SCALE", "-2", "TESK_SCALE: \"-2\"", [](const window_settings &s) { return s.scale == 0; }},
        {"TESK_SCALE", " 2", "TESK_SCALE: \" 2\"", [](const window_settings &s) { return s.scale == 0; }},
        {"TESK_ASPECT", "off", "", [](const window_settings &s) { return !s.aspect; }},
        {"TESK_ASPECT", "0", "", [](const window_settings &s) { return !s.aspect; }},
        {"TESK_ASPECT", "ON", "", [](const window_settings &s) { return s.aspect; }},
        {"TESK_ASPECT", "square", "TESK_ASPECT: \"square\" is neither on nor off; on is used\n",
         [](const window_settings &s) { return s.aspect; }},
        {"TESK_PIXELS", "smooth", "", [](const window_settings &s) { return s.pixels == pixel_filter::smooth; }},
        {"TESK_PIXELS", "Sharp", "", [](const window_settings &s) { return s.pixels == pixel_filter::sharp; }},
        {"TESK_PIXELS", "blurry", "TESK_PIXELS: \"blurry\" is neither sharp nor smooth; sharp is used\n",
         [](const window_settings &s) { return s.pixels == pixel_filter::sharp; }},
        {"TESK_FULLSCREEN", "on", "", [](const window_settings &s) { return s.fullscreen; }},
        {"TESK_FULLSCREEN", "yes", "TESK_FULLSCREEN: \"yes\" is neither on nor off; off is used\n",
         [](const window_settings &s) { return !s.fullscreen; }},
        {"TESK_VSYNC", "off", "", [](const window_settings &s) { return !s.vsync; }},
        {"TESK_VSYNC", "2", "TESK_VSYNC: \"2\" is neither on nor off; on is used\n",
         [](const window_settings &s) { return s.vsync; }},
        {"TESK_PRESENT_LOG", "1", "", [](const window_settings &s) { return s.present_log; }},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=\"" + c.value + "\"");
        std::vector<std::unique_ptr<scoped_env>> env;
        for (const char *name : setting_names) env.push_back(std::make_unique<scoped_env>(name, nullptr));
        scoped_env set(c.name, c.value);
        testing::internal::CaptureStderr();
        window_settings s = read_window_settings();
        std::string complaint = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(c.check(s));
        if (*c.complaint == '\0')
            EXPECT_EQ(complaint, "");
        else
            EXPECT_EQ(complaint.rfind(c.complaint, 0), 0u) << complaint;
    }
}

// --- Pacing ---

using namespace std::chrono_literals;

TEST(FramePacing, TheTimerTicksAt70HzAndALateFrameDoesNotRaceToCatchUp) {
    const pacing_clock::time_point start{};
    frame_pacer pacer = start_pacing(false, 60.0, start);
    const auto tick = std::chrono::duration_cast<pacing_clock::duration>(std::chrono::duration<double>(1.0 / 70));
    pacing_clock::time_point t = start;
    for (int k = 1; k <= 140; k++) {
        t = next_frame_time(pacer, t);
        ASSERT_EQ(t, start + k * tick) << "tick " << k;
    }
    // A frame 100 ms late is shown at once; the ticks go on from it.
    pacing_clock::time_point late = t + 100ms;
    EXPECT_EQ(next_frame_time(pacer, late), late);
    EXPECT_EQ(next_frame_time(pacer, late), late + tick);
    EXPECT_FALSE(vsync_given_up(pacer, late));
}

// Presents each returning interval after the time the pacer asked for; true when vsync was
// given up, and at which present.
int presents_until_given_up(frame_pacer &pacer, pacing_clock::duration interval, int presents) {
    pacing_clock::time_point t{};
    for (int n = 1; n <= presents; n++) {
        pacing_clock::time_point asked = next_frame_time(pacer, t);
        t = std::max(asked, t + interval);
        if (vsync_given_up(pacer, t)) return n;
    }
    return 0;
}

TEST(FramePacing, AVsyncThatWaitsIsKeptAndOneThatDoesNotIsFoundOut) {
    const auto refresh = std::chrono::duration_cast<pacing_clock::duration>(std::chrono::duration<double>(1.0 / 60));
    {
        frame_pacer pacer = start_pacing(true, 60.0, pacing_clock::time_point{});
        EXPECT_EQ(presents_until_given_up(pacer, refresh, 1000), 0) << "presents a refresh apart wait for it";
        EXPECT_TRUE(pacer.vsync);
    }
    {
        frame_pacer pacer = start_pacing(true, 60.0, pacing_clock::time_point{});
        EXPECT_EQ(presents_until_given_up(pacer, refresh * 2, 1000), 0) << "missed refreshes are not too fast";
    }
    {
        // Presents that return at once: held to half a refresh apart while vsync is believed,
        // then found out after one sample, and the timer paces from there.
        frame_pacer pacer = start_pacing(true, 60.0, pacing_clock::time_point{});
        pacing_clock::time_point t{};
        for (int n = 1; n < vsync_sample; n++) {
            pacing_clock::time_point asked = next_frame_time(pacer, t);
            EXPECT_EQ(asked - t, refresh / 2) << "present " << n;
            t = asked;
            ASSERT_FALSE(vsync_given_up(pacer, t)) << "present " << n;
        }
        t = next_frame_time(pacer, t);
        EXPECT_TRUE(vsync_given_up(pacer, t));
        EXPECT_FALSE(pacer.vsync);
        const auto tick = std::chrono::duration_cast<pacing_clock::duration>(std::chrono::duration<double>(1.0 / 70));
        EXPECT_EQ(next_frame_time(pacer, t), t + tick);
        EXPECT_FALSE(vsync_given_up(pacer, t + tick)) << "given up once";
    }
}

// --- Screenshots ---

class Screenshot : public ::testing::Test {
protected:
    temp_folder folder;
    std::vector<unsigned char> frame = test_frame();
    std::vector<unsigned char> palette6 = std::vector<unsigned char>(dac_bytes);
    void SetUp() override {
        for (int i = 0; i < dac_bytes; i++) palette6[i] = static_cast<unsigned char>(i * 5 % 64);
    }
    std::string save() {
        std::string why, path = save_screenshot(folder.path(), frame.data(), palette6.data(), why);
        EXPECT_NE(path, "") << why;
        return path;
    }
};

TEST_F(Screenshot, TheCapturesBytesUnderTheFirstFreeName) {
    ASSERT_TRUE(
        write_indexed_png(folder.file("capture.png"), frame.data(), frame_width, frame_height, palette6.data()));
    EXPECT_EQ(save(), folder.file("tesk-0001.png"));
    EXPECT_EQ(read_file_bytes(folder.file("tesk-0001.png")), read_file_bytes(folder.file("capture.png")));
    EXPECT_EQ(save(), folder.file("tesk-0002.png"));
}

TEST_F(Screenshot, NothingOfTheUsersIsOverwrittenOrFollowed) {
    folder.write("tesk-0001.png", "mine");
    folder.write("tesk-0003.png", "mine too");
    // A link left under the next name, to where the user would not want a file.
    ASSERT_EQ(symlink(folder.file("elsewhere.png").c_str(), folder.file("tesk-0002.png").c_str()), 0);
    EXPECT_EQ(save(), folder.file("tesk-0004.png"));
    EXPECT_EQ(save(), folder.file("tesk-0005.png"));
    EXPECT_EQ(read_file_bytes(folder.file("tesk-0001.png")), "mine");
    EXPECT_EQ(read_file_bytes(folder.file("tesk-0003.png")), "mine too");
    struct stat st;
    EXPECT_NE(stat(folder.file("elsewhere.png").c_str(), &st), 0) << "the link was followed";
}

TEST_F(Screenshot, AFolderThatCannotBeWrittenIsReportedByName) {
    std::string why, missing = folder.file("no-such-folder");
    EXPECT_EQ(save_screenshot(missing, frame.data(), palette6.data(), why), "");
    EXPECT_EQ(why.rfind(missing + "/tesk-0001.png: ", 0), 0u) << why;
}

// --- Both writers on a full disk ---

// A disk that fills up mid-file, stood in for by a limit on the size of a file (with its signal
// ignored, a write past it fails as on a full disk): each writer fails naming the file and leaves
// nothing behind. Run in a child, which the limit must not outlive.
using png_writer = std::string (*)(const temp_folder &, const unsigned char *, const unsigned char *, std::string &);

// In the child: 0 when the writer failed as it should, otherwise 1 with why on standard error.
int write_on_a_full_disk(png_writer write, const temp_folder &folder, const std::string &name,
                         const unsigned char *frame, const unsigned char *palette6) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1000;  // the palette chunk alone is nearly as large
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    std::string why, result = write(folder, frame, palette6, why);
    int faults = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path())) {
        std::fprintf(stderr, "left behind: %s\n", entry.path().c_str());
        faults++;
    }
    if (why.find(folder.file(name)) == std::string::npos) {
        std::fprintf(stderr, "the failure does not name the file: %s\n", why.c_str());
        faults++;
    }
    if (!result.empty()) {
        std::fprintf(stderr, "reported as written: %s\n", result.c_str());
        faults++;
    }
    return faults == 0 ? 0 : 1;
}

TEST_F(Screenshot, AFullDiskLeavesNoHalfWrittenFile) {
    struct {
        const char *name;
        png_writer write;
    } cases[] = {
        {"000001.png",
         [](const temp_folder &f, const unsigned char *fr, const unsigned char *pal, std::string &why) {
             return write_capture_file(f.file("000001.png"), fr, pal, why) ? std::string("written") : std::string();
         }},
        {"tesk-0001.png", [](const temp_folder &f, const unsigned char *fr, const unsigned char *pal,
                             std::string &why) { return save_screenshot(f.path(), fr, pal, why); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::_Exit(write_on_a_full_disk(c.write, folder, c.name, frame.data(), palette6.data())),
                    testing::ExitedWithCode(0), "");
    }
}

}  // namespace
