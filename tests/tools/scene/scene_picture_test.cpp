// Background pictures: loading images, the 4:3 resampling, mapping onto palette entries and
// dithering; and the built-in backgrounds and palettes.
#include <gtest/gtest.h>
#include <png.h>

// stb's writer makes the JPEG of the test of files cut short; its functions private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "indexed_png.h"
#include "program_run.h"
#include "scene_background.h"
#include "scene_fixtures.h"
#include "scene_palette.h"
#include "scene_picture.h"

namespace {

rgb_image solid(int w, int h, float r, float g, float b) {
    rgb_image im{w, h, {}};
    for (int k = 0; k < w * h; k++) im.rgb.insert(im.rgb.end(), {r, g, b});
    return im;
}

void set_entry(palette &p, int i, int r, int g, int b) {
    p[3 * i] = static_cast<unsigned char>(r);
    p[3 * i + 1] = static_cast<unsigned char>(g);
    p[3 * i + 2] = static_cast<unsigned char>(b);
}

// Entries 5 and 9 are both 2 away from grey 130 in their bytes, but only 9 is shown as 130
// (128 keeps the six bits 32, shown as 130; 132 keeps 33, shown as 134).
palette test_palette() {
    palette p{};
    set_entry(p, 5, 132, 132, 132);
    set_entry(p, 9, 128, 128, 128);
    set_entry(p, 20, 255, 0, 0);
    set_entry(p, 30, 0, 0, 252);
    return p;
}

unsigned char at(const picture &p, int x, int y) { return p[y * picture_width + x]; }

TEST(ScenePicture, KnownColoursMapToTheirEntriesWithEveryDither) {
    // A 4:3 image in quadrants: grey 130, red, blue, black; written as a PNG and read back.
    const int w = 320, h = 240;
    std::vector<unsigned char> pixels(w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pixels[y * w + x] = static_cast<unsigned char>((y >= h / 2) * 2 + (x >= w / 2));
    unsigned char dac[768] = {};
    const unsigned char colours[4][3] = {{32, 32, 32}, {63, 0, 0}, {0, 0, 63}, {0, 0, 0}};  // 32 shows as 130
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) dac[3 * i + k] = colours[i][k];
    temp_folder dir;
    ASSERT_TRUE(write_indexed_png(dir.file("quadrants.png"), pixels.data(), w, h, dac));

    rgb_image image;
    std::string why;
    ASSERT_TRUE(load_image(dir.file("quadrants.png"), image, why)) << why;
    ASSERT_EQ(image.width, w);
    rgb_image screen = fit_to_screen(image);
    ASSERT_EQ(screen.width, 320);
    ASSERT_EQ(screen.height, 200);
    for (auto method : {dither_method::floyd_steinberg, dither_method::ordered, dither_method::none}) {
        picture pic = map_to_palette(screen, test_palette(), entry_range{}, method);
        ASSERT_EQ(pic.size(), static_cast<size_t>(picture_bytes));
        EXPECT_EQ(at(pic, 80, 50), 9);
        EXPECT_EQ(at(pic, 240, 50), 20);
        EXPECT_EQ(at(pic, 80, 150), 30);
        EXPECT_EQ(at(pic, 240, 150), 0);
    }
}

TEST(ScenePicture, ReadsBmpAsWellAsPng) {
    // A 2 x 1 24-bit BMP: rows bottom up, blue-green-red, padded to four bytes.
    std::string bmp = "BM";
    put_u32(bmp, 54 + 8);
    put_u32(bmp, 0);
    put_u32(bmp, 54);
    put_u32(bmp, 40);
    put_u32(bmp, 2);
    put_u32(bmp, 1);
    put_u16(bmp, 1);
    put_u16(bmp, 24);
    for (int k = 0; k < 6; k++) put_u32(bmp, 0);
    bmp += std::string(
        "\x00\x00\xff"
        "\xff\x00\x00"
        "\x00\x00",
        8);
    temp_folder dir;
    dir.write("two.bmp", bmp);
    rgb_image image;
    std::string why;
    ASSERT_TRUE(load_image(dir.file("two.bmp"), image, why)) << why;
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 1);
    EXPECT_EQ(image.rgb, (std::vector<float>{255, 0, 0, 0, 0, 255}));

    dir.write("text.png", "not an image");
    EXPECT_FALSE(load_image(dir.file("text.png"), image, why));
    EXPECT_FALSE(why.empty());
}

// A grey PNG of w x h black pixels, written a row at a time: a few kilobytes that decode to
// w x h x 3 bytes, and to four times that as floats.
void write_black_png(const std::string &path, int w, int h) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_FALSE(setjmp(png_jmpbuf(png)));
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_write_info(png, info);
    std::vector<unsigned char> row(static_cast<size_t>(w), 0);
    for (int y = 0; y < h; y++) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    ASSERT_EQ(std::fclose(f), 0);
}

// A 24-bit BMP header claiming w x h pixels, with no pixels behind it.
std::string bmp_header(int32_t w, int32_t h) {
    std::string bmp = "BM";
    put_u32(bmp, 54);
    put_u32(bmp, 0);
    put_u32(bmp, 54);
    put_u32(bmp, 40);
    put_u32(bmp, static_cast<uint32_t>(w));
    put_u32(bmp, static_cast<uint32_t>(h));
    put_u16(bmp, 1);
    put_u16(bmp, 24);
    for (int k = 0; k < 6; k++) put_u32(bmp, 0);
    return bmp;
}

inline void put_be32(std::string &s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift & 255);
}

// A PNG's signature and header chunk, claiming w x h pixels of red, green and blue, and nothing
// after: its check value is left 0, which nothing reads before the size is judged.
std::string png_header(uint32_t w, uint32_t h) {
    std::string png = "\x89PNG\r\n\x1a\n";
    put_be32(png, 13);
    png += "IHDR";
    put_be32(png, w);
    put_be32(png, h);
    png += std::string("\x08\x02\x00\x00\x00", 5);
    put_be32(png, 0);
    return png;
}

// A JPEG's start and frame header, claiming w x h pixels of three components, and nothing after.
std::string jpeg_header(uint16_t w, uint16_t h) {
    std::string jpeg("\xff\xd8\xff\xc0\x00\x11\x08", 7);
    jpeg += static_cast<char>(h >> 8);
    jpeg += static_cast<char>(h & 255);
    jpeg += static_cast<char>(w >> 8);
    jpeg += static_cast<char>(w & 255);
    return jpeg + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

// A 24-bit BMP of w x h pixels (h below zero: rows top-down), from rows of blue-green-red bytes.
std::string bmp_of(int32_t w, int32_t h, const std::string &rows) {
    std::string bmp = bmp_header(w, h), size;
    put_u32(size, static_cast<uint32_t>(54 + rows.size()));
    return bmp.replace(2, 4, size) + rows;
}

TEST(ScenePicture, RefusesAnImageTooLargeBeforeDecodingIt) {
    temp_folder dir;
    // Just past the limit: 8200 x 8200 would decode to 200 MB of bytes and 800 MB of floats.
    write_black_png(dir.file("bomb.png"), 8200, 8200);
    ASSERT_LT(read_file_bytes(dir.file("bomb.png")).size(), 1000000u);
    dir.write("bomb.bmp", bmp_header(20000, 20000));
    // Headers alone, of sizes beyond what stb itself takes.
    dir.write("huge.png", png_header(19000, 19000));
    dir.write("huge.jpg", jpeg_header(65535, 65535));
    // Fewer pixels than the limit, so decoded.
    dir.write("long.bmp", bmp_of(100000, 1, std::string(300000, '\0')));
    write_black_png(dir.file("long.png"), 100000, 1);
    struct bomb_case {
        const char *file;
        bool taken;
        const char *says;
    } cases[] = {
        {"bomb.png", false, "is 8200 x 8200 pixels; images of more than 64 megapixels are refused"},
        {"bomb.bmp", false, "is 20000 x 20000 pixels; images of more than 64 megapixels are refused"},
        {"huge.png", false, "is 19000 x 19000 pixels; images of more than 64 megapixels are refused"},
        {"huge.jpg", false, "is 65535 x 65535 pixels; images of more than 64 megapixels are refused"},
        {"long.bmp", true, ""},
        {"long.png", true, ""},
    };
    for (const auto &c : cases) {
        rgb_image image;
        std::string why;
        EXPECT_EQ(load_image(dir.file(c.file), image, why), c.taken) << c.file << ": " << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.file << ": " << why;
        if (!c.taken) {
            EXPECT_TRUE(image.rgb.empty()) << c.file;
        } else {
            EXPECT_EQ(image.width, 100000) << c.file;
            EXPECT_EQ(image.height, 1) << c.file;
        }
    }
}

// A Radiance HDR of one row of 8 pixels whose run-length coding gives a count of 0: a decoder
// that reads HDR loops on it for ever. 49 bytes.
const std::string zero_run_hdr = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n") +
                                 std::string("\x02\x02\x00\x08", 4);

TEST(ScenePicture, OnlyTheFourFormatsAreReadAndEverySizeIsWhatItSays) {
    ASSERT_EQ(zero_run_hdr.size(), 49u);
    temp_folder dir;
    const std::string not_read = "is not an image tesk-scene reads (it reads PNG, JPEG, BMP and GIF)";
    struct format_case {
        const char *name;
        std::string content;
        const char *says;
    } cases[] = {
        {"zero.hdr", zero_run_hdr, not_read.c_str()},
        {"zero.png", zero_run_hdr, not_read.c_str()},
        {"negative.ppm", "P6\n-5 3\n255\n", not_read.c_str()},
        {"small.ppm", "P6\n1 1\n255\nabc", not_read.c_str()},
        {"narrow.gif", std::string("GIF89a\0\0\1\0\0\0\0;", 14), "is 0 x 1 pixels: an image without pixels"},
        {"backwards.bmp", bmp_of(-2, 1, std::string(8, '\0')),
         "claims -2 x 1 pixels: a width or height below zero is no size"},
        {"flat.bmp", bmp_of(2, 0, ""), "is 2 x 0 pixels: an image without pixels"},
    };
    for (const auto &c : cases) {
        dir.write(c.name, c.content);
        rgb_image image;
        std::string why;
        EXPECT_FALSE(load_image(dir.file(c.name), image, why)) << c.name;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
    // A BMP with a negative height is a valid one whose rows run top-down.
    dir.write("top-down.bmp", bmp_of(2, -2,
                                     std::string("\x00\x00\xff"
                                                 "\xff\x00\x00"
                                                 "\x00\x00"
                                                 "\x00\xff\x00"
                                                 "\xff\xff\xff"
                                                 "\x00\x00",
                                                 16)));
    rgb_image image;
    std::string why;
    ASSERT_TRUE(load_image(dir.file("top-down.bmp"), image, why)) << why;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgb, (std::vector<float>{255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255}));
}

// A GIF of w x h pixels of four colours (black, red, green, blue), its codes not compressed: a
// clear code before every two pixels keeps the code table from growing, so every code is 3 bits.
std::string gif_of(int w, int h, const std::vector<unsigned char> &entries, bool trailer = true) {
    std::string gif = "GIF89a";
    put_u16(gif, static_cast<uint16_t>(w));
    put_u16(gif, static_cast<uint16_t>(h));
    gif += std::string("\x81\x00\x00", 3);  // a table of four colours, 2 to the power of 1 + 1
    gif += std::string("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff", 12);
    gif += ',';
    put_u16(gif, 0);
    put_u16(gif, 0);
    put_u16(gif, static_cast<uint16_t>(w));
    put_u16(gif, static_cast<uint16_t>(h));
    gif += '\0';
    gif += '\2';  // the smallest code size: codes of 3 bits, 4 the clear code, 5 the end
    std::string data;
    uint32_t bits = 0;
    int held = 0;
    auto code = [&](unsigned c) {
        bits |= c << held;
        for (held += 3; held >= 8; held -= 8, bits >>= 8) data += static_cast<char>(bits & 255);
    };
    for (size_t k = 0; k < entries.size(); k++) {
        if (k % 2 == 0) code(4);
        code(entries[k]);
    }
    code(5);
    if (held > 0) data += static_cast<char>(bits & 255);
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        gif += static_cast<char>(n);
        gif += data.substr(at, n);
    }
    gif += '\0';
    return trailer ? gif + ";" : gif;
}

std::string written_by_stb;
void keep_written(void *, void *data, int size) { written_by_stb.append(static_cast<const char *>(data), size); }

// Each format whole, and cut to a quarter of its length: the quarter is refused as cut short,
// as is a BMP one byte short of its pixels and a GIF whose first image stops before its end; a
// GIF whose image is whole but whose trailer is missing is read.
TEST(ScenePicture, AFileCutShortIsRefusedInEveryFormat) {
    const int w = 64, h = 48;
    std::vector<unsigned char> entries(w * h), rgb(w * h * 3), bgr_rows;
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const unsigned char e = static_cast<unsigned char>((x * 7 + y * 3 + x * y) % 4);
            entries[y * w + x] = e;
            const unsigned char c[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
            std::copy(c[e], c[e] + 3, &rgb[(y * w + x) * 3]);
            bgr_rows.insert(bgr_rows.end(), {c[e][2], c[e][1], c[e][0]});
        }
    }
    temp_folder dir;
    unsigned char dac[768] = {};
    const unsigned char shades[4][3] = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) dac[3 * i + k] = shades[i][k];
    ASSERT_TRUE(write_indexed_png(dir.file("whole.png"), entries.data(), w, h, dac));
    written_by_stb.clear();
    ASSERT_TRUE(stbi_write_jpg_to_func(keep_written, nullptr, w, h, 3, rgb.data(), 90));
    dir.write("whole.jpg", written_by_stb);
    const std::string bmp = bmp_of(w, h, std::string(bgr_rows.begin(), bgr_rows.end()));
    dir.write("whole.bmp", bmp);
    dir.write("whole.gif", gif_of(w, h, entries));
    dir.write("untrailed.gif", gif_of(w, h, entries, false));
    dir.write("short.bmp", bmp.substr(0, bmp.size() - 1));
    const std::string image_end = gif_of(w, h, entries, false);
    dir.write("unended.gif", image_end.substr(0, image_end.size() - 1));  // the last sub-block's end
    for (const char *format : {"png", "jpg", "bmp", "gif"}) {
        const std::string whole = read_file_bytes(dir.file(std::string("whole.") + format));
        dir.write(std::string("quarter.") + format, whole.substr(0, whole.size() / 4));
    }
    const std::string cut = "is cut short: the file ends before its image data does";
    struct cut_case {
        const char *file;
        bool read;
    } cases[] = {
        {"whole.png", true},     {"whole.jpg", true},    {"whole.bmp", true},    {"whole.gif", true},
        {"untrailed.gif", true}, {"quarter.png", false}, {"quarter.jpg", false}, {"quarter.bmp", false},
        {"quarter.gif", false},  {"short.bmp", false},   {"unended.gif", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        rgb_image image;
        std::string why;
        EXPECT_EQ(load_image(dir.file(c.file), image, why), c.read) << why;
        if (c.read) {
            EXPECT_EQ(image.width, w);
            EXPECT_EQ(image.height, h);
            // Blue at the bottom right corner, in every format but the lossy one.
            if (std::string(c.file) != "whole.jpg" && image.rgb.size() == size_t(w * h * 3)) {
                EXPECT_EQ(image.rgb[image.rgb.size() - 1], 255);
                EXPECT_EQ(image.rgb[image.rgb.size() - 3], 0);
            }
        } else {
            EXPECT_EQ(why, cut);
        }
    }
    // The tool says so, naming the file.
    run_result r = run_in(TESK_SCENE_BIN, dir.path(), {}, 60,
                          {"picture", "quarter.gif", "out.pic", "--palette", "gold"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tesk-scene: quarter.gif: " + cut + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pic")));
}

// An RLE-compressed BMP, 8 or 4 bits a pixel, with the palette's entries given as red, green
// and blue, and its coded rows.
std::string rle_bmp(int32_t w, int32_t h, int bits, const std::string &data) {
    const unsigned char palette[4][3] = {{10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const uint32_t offset = 14 + 40 + 4 * 4;
    std::string bmp = "BM";
    put_u32(bmp, static_cast<uint32_t>(offset + data.size()));
    put_u32(bmp, 0);
    put_u32(bmp, offset);
    put_u32(bmp, 40);
    put_u32(bmp, static_cast<uint32_t>(w));
    put_u32(bmp, static_cast<uint32_t>(h));
    put_u16(bmp, 1);
    put_u16(bmp, static_cast<uint16_t>(bits));
    put_u32(bmp, bits == 8 ? 1 : 2);
    put_u32(bmp, static_cast<uint32_t>(data.size()));
    put_u32(bmp, 2835);
    put_u32(bmp, 2835);
    put_u32(bmp, 4);
    put_u32(bmp, 0);
    for (const auto &c : palette)
        bmp += std::string{static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), 0};
    return bmp + data;
}

// Runs, entries given one by one (padded to 16 bits), ends of rows, a jump and the end; rows
// bottom-up. Each pixel is checked.
TEST(ScenePicture, ReadsRleBmps) {
    struct rle_case {
        const char *name;
        std::string content;
        std::vector<std::vector<int>> rows;  // entries, top row first; empty: cut short
    } cases[] = {
        {"rle8.bmp",
         rle_bmp(4, 2, 8,
                 std::string("\x03\x01\x01\x02\x00\x00"                   // bottom: 1 1 1, 2, end of row
                             "\x00\x03\x02\x00\x01\x00\x01\x01\x00\x01",  // top: 2 0 1 given, 1, the end
                             16)),
         {{2, 0, 1, 1}, {1, 1, 1, 2}}},
        {"rle4.bmp",
         rle_bmp(5, 2, 4,
                 std::string("\x05\x12\x00\x00"                                   // bottom: 1 2 1 2 1, end of row
                             "\x00\x03\x32\x10\x00\x02\x01\x00\x01\x30\x00\x01",  // top: 3 2 1, a jump, 3, the end
                             16)),
         {{3, 2, 1, 0, 3}, {1, 2, 1, 2, 1}}},
        {"cut.bmp", rle_bmp(4, 2, 8, std::string("\x03\x01\x01\x02\x00\x00", 6)), {}},
    };
    const float colours[4][3] = {{10, 20, 30}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    temp_folder dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.content);
        rgb_image image;
        std::string why;
        const bool read = load_image(dir.file(c.name), image, why);
        ASSERT_EQ(read, !c.rows.empty()) << why;
        if (!read) {
            EXPECT_EQ(why, "is cut short: the file ends before its image data does");
            continue;
        }
        ASSERT_EQ(image.height, static_cast<int>(c.rows.size()));
        ASSERT_EQ(image.width, static_cast<int>(c.rows[0].size()));
        std::vector<float> expected;
        for (const auto &row : c.rows)
            for (int e : row) expected.insert(expected.end(), colours[e], colours[e] + 3);
        EXPECT_EQ(image.rgb, expected);
    }
}

// The tool refuses the HDR file named as a PNG at once, as a picture, a background and a view's
// background.
TEST(ScenePicture, TheToolRefusesAnHdrFileWhateverItsName) {
    temp_folder dir;
    dir.write("zero.png", zero_run_hdr);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"picture", "zero.png", "out.pic", "--palette", "gold"},
          {"new", "scene", "--background", "zero.png"},
          {"view", "cube", "--background", "zero.png"}}) {
        run_result r = run_in(TESK_SCENE_BIN, dir.path(), {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", "a"}}, 60, args);
        EXPECT_FALSE(r.timed_out) << args[0];
        EXPECT_EQ(r.exit_status, 1) << args[0] << ": " << r.err;
        EXPECT_NE(
            r.err.find("tesk-scene: zero.png: is not an image tesk-scene reads (it reads PNG, JPEG, BMP and GIF)"),
            std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pic")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("scene")));
}

TEST(ScenePicture, CutsWideAndTallImagesToTheScreensShape) {
    palette p = test_palette();
    // 16:9 with red bars at both sides that the 4:3 cut removes; grey in between.
    rgb_image wide = solid(640, 360, 130, 130, 130);
    for (int y = 0; y < 360; y++)
        for (int x = 0; x < 640; x++)
            if (x < 80 || x >= 560) {
                float *px = &wide.rgb[(y * 640 + x) * 3];
                px[0] = 255, px[1] = 0, px[2] = 0;
            }
    picture pic = map_to_palette(fit_to_screen(wide), p, entry_range{}, dither_method::none);
    EXPECT_EQ(std::count(pic.begin(), pic.end(), 9), picture_bytes);

    // 3:4 with a blue top quarter, cut away, and a red band in the middle, kept in the middle.
    rgb_image tall = solid(300, 400, 130, 130, 130);
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 300; x++) {
            float *px = &tall.rgb[(y * 300 + x) * 3];
            if (y < 80) px[0] = 0, px[1] = 0, px[2] = 255;
            if (y >= 190 && y < 210) px[0] = 255, px[1] = 0, px[2] = 0;
        }
    pic = map_to_palette(fit_to_screen(tall), p, entry_range{}, dither_method::none);
    EXPECT_EQ(std::count(pic.begin(), pic.end(), 30), 0);
    // The kept rows 87.5 to 312.5 become 200: the band lands at rows 91 to 108.
    EXPECT_EQ(at(pic, 150, 100), 20);
    EXPECT_EQ(at(pic, 150, 20), 9);
    EXPECT_EQ(at(pic, 150, 180), 9);
}

TEST(ScenePicture, UsesOnlyTheEntriesAskedFor) {
    palette p = test_palette();
    set_entry(p, 252, 40, 40, 40);
    set_entry(p, 253, 120, 120, 120);
    set_entry(p, 254, 200, 200, 200);
    picture pic = map_to_palette(solid(320, 200, 130, 130, 130), p, {252, 254}, dither_method::none);
    EXPECT_EQ(std::count(pic.begin(), pic.end(), 253), picture_bytes);
}

TEST(ScenePicture, DitheringKeepsTheAverageShade) {
    // Black and white only; a flat grey of a quarter brightness.
    palette p{};
    set_entry(p, 2, 255, 255, 255);
    const entry_range black_and_white{1, 2};
    struct dither_case {
        dither_method method;
        double white_share, within;
    } cases[] = {
        {dither_method::floyd_steinberg, 0.25, 0.01},
        {dither_method::ordered, 0.25, 0.02},
        {dither_method::none, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        picture pic = map_to_palette(solid(320, 200, 64, 64, 64), p, black_and_white, c.method);
        double share = double(std::count(pic.begin(), pic.end(), 2)) / picture_bytes;
        EXPECT_NEAR(share, c.white_share, c.within) << static_cast<int>(c.method);
        EXPECT_EQ(std::count(pic.begin(), pic.end(), 1) + std::count(pic.begin(), pic.end(), 2), picture_bytes);
    }
}

TEST(ScenePicture, TheBayerThresholdsCoverSixtyFourLevelsEvenly) {
    std::set<double> levels;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double t = bayer_threshold(x, y);
            levels.insert(t);
            EXPECT_EQ(t, bayer_threshold(x + 8, y + 16));
        }
    ASSERT_EQ(levels.size(), 64u);
    EXPECT_EQ(*levels.begin(), 0.5 / 64);
    // Neighbours differ by much: a 2 x 2 block holds one threshold of each quarter.
    std::set<int> quarters;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) quarters.insert(static_cast<int>(bayer_threshold(x, y) * 4));
    EXPECT_EQ(quarters.size(), 4u);
}

double brightness(std::array<unsigned char, 3> c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

TEST(ScenePalettes, RampFromUnlitToHighlightWithSpareBackgroundShades) {
    ASSERT_GE(builtin_palette_names().size(), 4u);
    for (const auto &name : builtin_palette_names()) {
        palette p;
        ASSERT_TRUE(builtin_palette(name, p)) << name;
        EXPECT_LT(brightness(shown_colour(p, 0)), 16) << name;
        for (int i = 1; i < shading_entries; i++)
            EXPECT_GE(brightness(shown_colour(p, i)), brightness(shown_colour(p, i - 1))) << name << " " << i;
        EXPECT_GT(brightness(shown_colour(p, 250)), 220) << name;
        // The diffuse shading stays below 40: its shades must be told apart, not crushed into black.
        EXPECT_GT(brightness(shown_colour(p, 15)), 0.45 * brightness(shown_colour(p, 40))) << name;
        std::set<std::array<unsigned char, 3>> spare;
        for (int i = first_spare_entry; i < 256; i++) spare.insert(shown_colour(p, i));
        EXPECT_EQ(spare.size(), static_cast<size_t>(spare_entries)) << name;
    }
    palette unused;
    EXPECT_FALSE(builtin_palette("plaid", unused));
}

TEST(ScenePalettes, TheDisplayKeepsSixBitsOfEachByte) {
    palette p{};
    set_entry(p, 7, 255, 128, 3);
    EXPECT_EQ(shown_colour(p, 7), (std::array<unsigned char, 3>{255, 130, 0}));
}

TEST(ScenePalettes, PaletteFilesNeedAllTheirBytes) {
    temp_folder dir;
    dir.write("short.pal", std::string(700, '\x10'));
    dir.write("long.pal", std::string(768, '\x20') + "tail");
    palette p;
    std::string why;
    EXPECT_FALSE(read_palette_file(dir.file("short.pal"), p, why));
    EXPECT_NE(why.find("700"), std::string::npos) << why;
    EXPECT_FALSE(read_palette_file(dir.file("missing.pal"), p, why));
    ASSERT_TRUE(read_palette_file(dir.file("long.pal"), p, why));
    EXPECT_EQ(p[767], 0x20);
}

TEST(SceneBackgrounds, DrawOnlyInTheSpareEntries) {
    ASSERT_GE(builtin_background_names().size(), 3u);
    for (const auto &name : builtin_background_names()) {
        picture pic;
        ASSERT_TRUE(builtin_background(name, pic)) << name;
        ASSERT_EQ(pic.size(), static_cast<size_t>(picture_bytes)) << name;
        EXPECT_GE(*std::min_element(pic.begin(), pic.end()), first_spare_entry) << name;
    }
    picture gradient;
    ASSERT_TRUE(builtin_background("gradient", gradient));
    EXPECT_LT(at(gradient, 0, 0) + 0.0, at(gradient, 0, 199) + 0.0);
    picture unused;
    EXPECT_FALSE(builtin_background("wallpaper", unused));
}

}  // namespace
