// The background picture and the palette files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fatal_exit.h"
#include "graphics.h"
#include "indexed_png.h"
#include "initcode.h"
#include "scoped_env.h"
#include "temp_folder.h"
#include "vga.h"

namespace {

constexpr size_t buffer_bytes = 64500;  // as the main program allocates screen3
constexpr size_t picture_bytes = 64000;

class picture_test : public tesk_test::in_temp_folder {
protected:
    // The buffer starts with this value everywhere, to show which bytes the read wrote.
    static constexpr unsigned char before = 0xAA;
    std::vector<unsigned char> pic = std::vector<unsigned char>(buffer_bytes, before);

    void load(const std::string &bytes) {
        write_file("back.pic", bytes);
        std::strcpy(picfile, "back.pic");
        read_picture(pic.data());
    }
    size_t count_of(unsigned char value, size_t from, size_t to) const {
        size_t n = 0;
        for (size_t i = from; i < to; i++) n += pic[i] == value;
        return n;
    }
};

TEST_F(picture_test, a_full_picture_fills_the_frame_row_after_row) {
    std::string bytes(picture_bytes, '\0');
    bytes[320] = 5;
    load(bytes);
    EXPECT_EQ(pic[320], 5);  // column 0 of row 1
    EXPECT_EQ(count_of(0, 0, picture_bytes), picture_bytes - 1);
    EXPECT_EQ(count_of(before, picture_bytes, buffer_bytes), buffer_bytes - picture_bytes);
}

TEST_F(picture_test, every_byte_value_is_a_palette_index) {
    std::string bytes(picture_bytes, '\0');
    for (size_t i = 0; i < picture_bytes; i++) bytes[i] = static_cast<char>(i * 7 % 256);
    load(bytes);
    for (size_t i = 0; i < picture_bytes; i++) ASSERT_EQ(pic[i], i * 7 % 256) << i;
}

TEST_F(picture_test, bytes_behind_the_first_64000_are_ignored) {
    std::string bytes(70000, '\x07');
    load(bytes);
    EXPECT_EQ(count_of(7, 0, picture_bytes), picture_bytes);
    EXPECT_EQ(count_of(before, picture_bytes, buffer_bytes), buffer_bytes - picture_bytes);
}

TEST_F(picture_test, a_short_picture_fills_the_start_and_leaves_the_rest) {
    load(std::string(picture_bytes / 2, '\x03'));
    EXPECT_EQ(count_of(3, 0, 100 * 320), 100u * 320);  // rows 0 to 99
    EXPECT_EQ(count_of(before, 100 * 320, buffer_bytes), buffer_bytes - 100 * 320);
}

TEST_F(picture_test, an_empty_picture_changes_nothing) {
    load("");
    EXPECT_EQ(count_of(before, 0, buffer_bytes), buffer_bytes);
    // Over the zero-filled buffer of the main program, that is index 0 throughout.
    std::vector<unsigned char> zeroed(buffer_bytes, 0);
    read_picture(zeroed.data());
    EXPECT_EQ(zeroed, std::vector<unsigned char>(buffer_bytes, 0));
}

TEST_F(picture_test, a_missing_picture_cannot_be_opened) {
    std::strcpy(picfile, "missing.pic");
    EXPECT_FATAL_STDOUT(read_picture(pic.data()), "Error opening bckground picture\n");
    std::strcpy(picfile, "");
    EXPECT_FATAL_STDOUT(read_picture(pic.data()), "Error opening bckground picture\n");
}

TEST_F(picture_test, a_picture_named_as_a_folder_cannot_be_read) {
    ASSERT_EQ(mkdir("back.pic", 0755), 0);
    std::strcpy(picfile, "back.pic");
    EXPECT_FATAL_STDOUT(read_picture(pic.data()), "Picture Read Failed.\n");
}

// The palette through the graphics library: a headless display whose closing frame is
// captured, so the PNG's palette shows what setup_palette set.
class palette_test : public tesk_test::in_temp_folder {
protected:
    // The platform's settings for this test only.
    scoped_env video{"TESK_VIDEO", "headless"}, capture{"TESK_CAPTURE", "capture"}, keys{"TESK_KEYS", nullptr};

    static void enter_graphics() {
        int driver = installuserdriver("svga256", nullptr);
        int mode = 0;
        initgraph(&driver, &mode, "");
        ASSERT_EQ(graphresult(), grOk);
        inportb(vga_status_port);  // one retrace begins, so closegraph captures its frame
    }

    // Runs setup_palette in graphics mode and returns the 8-bit palette of the captured frame.
    std::vector<unsigned char> palette_set_from(const std::string &bytes) {
        write_file("colors.pal", bytes);
        std::strcpy(palfile, "colors.pal");
        enter_graphics();
        setup_palette();
        closegraph();
        indexed_image image;
        std::string why;
        EXPECT_TRUE(read_indexed_png("capture/000001.png", image, &why)) << why;
        EXPECT_EQ(image.palette.size(), 768u);
        return image.palette;
    }
};

// The 8-bit value a capture shows for a palette file byte: the byte / 4 given to the DAC,
// expanded again.
unsigned char shown(unsigned char file_byte) { return expand6(static_cast<unsigned char>(file_byte / 4)); }

TEST_F(palette_test, sets_all_256_entries_from_the_upper_six_bits) {
    std::string bytes(768, '\0');
    for (size_t i = 0; i < 768; i++) bytes[i] = static_cast<char>((i * 37 + 11) % 256);
    std::vector<unsigned char> palette = palette_set_from(bytes);
    ASSERT_EQ(palette.size(), 768u);
    for (size_t i = 0; i < 768; i++) EXPECT_EQ(palette[i], shown(static_cast<unsigned char>(bytes[i]))) << "byte " << i;
}

TEST_F(palette_test, an_entry_of_255_128_3_is_red_63_green_32_blue_0) {
    std::string bytes(768, '\0');
    bytes[3 * 9] = '\xff';
    bytes[3 * 9 + 1] = '\x80';
    bytes[3 * 9 + 2] = '\x03';
    std::vector<unsigned char> palette = palette_set_from(bytes);
    ASSERT_EQ(palette.size(), 768u);
    EXPECT_EQ(palette[27], expand6(63));
    EXPECT_EQ(palette[28], expand6(32));
    EXPECT_EQ(palette[29], expand6(0));
}

TEST_F(palette_test, bytes_behind_the_first_768_are_ignored) {
    std::string bytes(768, '\x40');
    bytes += std::string(100, '\xff');
    std::vector<unsigned char> palette = palette_set_from(bytes);
    EXPECT_EQ(palette, std::vector<unsigned char>(768, expand6(16)));
}

TEST_F(palette_test, entries_that_a_short_file_does_not_cover_are_black) {
    // 10 bytes: entries 0 to 2 complete, entry 3 has its red only.
    std::vector<unsigned char> palette = palette_set_from(std::string(10, '\xfc'));
    ASSERT_EQ(palette.size(), 768u);
    for (size_t i = 0; i < 768; i++) EXPECT_EQ(palette[i], i < 10 ? expand6(63) : 0) << "byte " << i;
    EXPECT_EQ(palette_set_from(""), std::vector<unsigned char>(768, 0));
}

TEST_F(palette_test, a_missing_palette_leaves_graphics_mode_before_the_message) {
    std::strcpy(palfile, "missing.pal");
    EXPECT_FATAL_STDOUT(
        {
            enter_graphics();
            setup_palette();
        },
        "Error Opening Palette File\n");
    // Only closegraph writes the capture of the frame that enter_graphics began.
    EXPECT_EQ(access("capture/000001.png", F_OK), 0);
}

TEST_F(palette_test, a_palette_named_as_a_folder_leaves_graphics_mode_and_reports_the_read) {
    ASSERT_EQ(mkdir("colors.pal", 0755), 0);
    std::strcpy(palfile, "colors.pal");
    EXPECT_FATAL_STDOUT(
        {
            enter_graphics();
            setup_palette();
        },
        "Palette Read Failed.\n");
    EXPECT_EQ(access("capture/000001.png", F_OK), 0);
}

TEST_F(palette_test, without_closegraph_there_is_no_capture) {
    // The check above relies on this: leaving through exit alone captures nothing.
    EXPECT_EXIT(
        {
            enter_graphics();
            std::exit(1);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_NE(access("capture/000001.png", F_OK), 0);
}

}  // namespace
