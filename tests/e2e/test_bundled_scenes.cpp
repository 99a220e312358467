// Every scene bundled in scenes/ loads and renders in every program, headless: the object
// is drawn over the background, lit at rest, and stays on screen while it turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

std::vector<std::string> bundled_scenes() {
    std::vector<std::string> scenes;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(TESK_SOURCE_DIR) + "/scenes"))
        if (std::filesystem::exists(entry.path() / "phong.cfg")) scenes.push_back(entry.path().filename().string());
    std::sort(scenes.begin(), scenes.end());
    return scenes;
}

// What a frame shows of the object: the bundled backgrounds use only the spare entries 251 to
// 255, so every entry below them is the object (or the lamp marker at the centre at rest).
struct object_extent {
    int pixels = 0, brightest = 0;
    int left = 320, right = -1, top = 200, bottom = -1;
};

object_extent object_in(const indexed_image &frame) {
    object_extent e;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            int index = frame.pixels[static_cast<size_t>(y * 320 + x)];
            if (index >= 251) continue;
            e.pixels++;
            e.left = std::min(e.left, x);
            e.right = std::max(e.right, x);
            e.top = std::min(e.top, y);
            e.bottom = std::max(e.bottom, y);
            bool marker = (x == 159 && std::abs(y - 99) <= 5) || (y == 99 && std::abs(x - 159) <= 5);
            if (!marker) e.brightest = std::max(e.brightest, index);
        }
    return e;
}

TEST(BundledScenes, AtLeastFiveScenesInBothFormats) {
    auto scenes = bundled_scenes();
    EXPECT_GE(scenes.size(), 5u);
    EXPECT_NE(std::find(scenes.begin(), scenes.end(), "torus"), scenes.end());
    int raw = 0;
    for (const auto &s : scenes)
        raw += read_file_bytes(std::string(TESK_SOURCE_DIR) + "/scenes/" + s + "/phong.cfg").rfind("RAW", 0) == 0;
    EXPECT_GT(raw, 0);
    EXPECT_LT(raw, static_cast<int>(scenes.size()));
}

class BundledScenesIn : public testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Programs, BundledScenesIn, testing::ValuesIn(family_names()));

TEST_P(BundledScenesIn, RenderWithTheObjectOnScreen) {
    // Two frames at rest, then the object spun about all three axes for a dozen frames.
    const std::string keys = "..fghfghfgh...........a";
    for (const auto &scene : bundled_scenes()) {
        SCOPED_TRACE(scene);
        temp_folder capture;
        run_result r = run_in(program_path(GetParam()), std::string(TESK_SOURCE_DIR) + "/scenes/" + scene,
                              {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys}, {"TESK_CAPTURE", capture.file("out")}});
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("Opening object...\nAverage frames per second: ", 0), 0u) << r.out;
        auto frames = captured_frames(capture.file("out"));
        ASSERT_EQ(frames.size(), keys.size());
        // The first frame is drawn over entry 0; from the second on the background is there.
        for (size_t k = 1; k < frames.size(); k++) {
            SCOPED_TRACE("frame " + std::to_string(k + 1));
            object_extent e = object_in(frames[k]);
            EXPECT_GT(e.pixels, 5000);
            EXPECT_LT(e.pixels, 64000 - 20000);
            // Well inside the screen, at every angle it turns through.
            EXPECT_GE(e.left, 4);
            EXPECT_LE(e.right, 315);
            EXPECT_GE(e.top, 4);
            EXPECT_LE(e.bottom, 195);
            if (k == 1) {
                EXPECT_GE(e.brightest, 150) << "at rest the faces towards the eye meet the highlight";
            }
        }
    }
}

}  // namespace
