// Indexed PNG writing and reading through libpng.
#include "indexed_png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Turns palette indices and a 6-bit palette into an 8-bit indexed PNG, and reads such a file back.
// The writer that takes a path opens the file and hands it to the one that takes an open file,
// which does all the encoding. libpng reports errors by jumping back to the setjmp in the writer
// or reader, which then frees libpng's structures and returns false with a reason. Files opened
// here are closed by a guard on every return, while a file passed in stays open for its caller.
struct file_closer {
    FILE *f;
    ~file_closer() {
        if (f) std::fclose(f);
    }
};

void set_why(std::string *why, const std::string &text) {
    if (why) *why = text;
}

// libpng's errors, kept for the caller instead of printed: the message, and the reason the
// system gave for a failed write (a full disk, a file too large), taken before anything else
// can change errno.
struct png_failure {
    std::string text;
};

// Must not return to libpng, so it ends in the jump to the writer's setjmp. The writer clears
// errno beforehand, so a nonzero value here was set during the writing and is added to the
// message.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    int cause = errno;
    auto *failure = static_cast<png_failure *>(png_get_error_ptr(png));
    failure->text = message ? message : "error";
    if (cause != 0) failure->text += std::string(": ") + std::strerror(cause);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

bool write_indexed_png(const std::string &path, const unsigned char *pixels, int width, int height,
                       const unsigned char *palette6, std::string *why) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        set_why(why, path + ": " + std::strerror(errno));
        return false;
    }
    file_closer closer{f};
    return write_indexed_png(f, path, pixels, width, height, palette6, why);
}

bool write_indexed_png(std::FILE *f, const std::string &path, const unsigned char *pixels, int width, int height,
                       const unsigned char *palette6, std::string *why) {
    // Not a local of this function: it changes between setjmp and longjmp.
    static thread_local png_failure failure;
    // The object outlives each call, so the text of an earlier failure has to go first.
    failure.text.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Reached with either pointer null; libpng's destroy call accepts both cases.
        png_destroy_write_struct(&png, &info);
        set_why(why, path + ": out of memory");
        return false;
    }
    // Cleared after the structures are made, so that an older errno is not given as the cause of a
    // failed write.
    errno = 0;
    // Returns 0 when first called. An error in any libpng call below comes back here with a
    // nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        set_why(why, path + ": cannot write the PNG (" + failure.text + ")");
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    // All 256 entries are read whatever the pixels use, so palette6 must hold 768 bytes. A
    // component of 32 becomes 130.
    for (int i = 0; i < 256; i++) {
        colours[i].red = expand6(palette6[3 * i]);
        colours[i].green = expand6(palette6[3 * i + 1]);
        colours[i].blue = expand6(palette6[3 * i + 2]);
    }
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last bytes may still sit in the stdio buffer, so a full disk can first show at this
    // flush. It must come before the caller closes the file, as the path version ignores what
    // fclose returns.
    if (std::fflush(f) != 0 || std::ferror(f)) {
        set_why(why, path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool read_indexed_png(const std::string &path, indexed_image &out, std::string *why) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        set_why(why, path + ": " + std::strerror(errno));
        return false;
    }
    file_closer closer{f};
    // With no handlers given, libpng prints its own messages on standard error and still jumps to
    // the setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_why(why, path + ": out of memory");
        return false;
    }
    // A damaged file can land here after some rows were read, so out may be partly filled when
    // false is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_why(why, path + ": not a readable PNG");
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Tested before out is touched, so a PNG of another kind leaves the caller's image as it was.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_why(why, path + ": not an 8-bit indexed PNG");
        return false;
    }
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    // Sized by the file's own count, which may be below 256: 16 colours give 48 bytes. A reader of
    // out must not assume 768.
    out.palette.assign(static_cast<size_t>(count) * 3, 0);
    for (int i = 0; i < count; i++) {
        out.palette[3 * i] = colours[i].red;
        out.palette[3 * i + 1] = colours[i].green;
        out.palette[3 * i + 2] = colours[i].blue;
    }
    // At 8 bits an index is one byte, so each row is decoded straight into its place: with width
    // 320, row 2 starts at 640.
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
    for (int y = 0; y < out.height; y++)
        png_read_row(png, out.pixels.data() + static_cast<size_t>(y) * out.width, nullptr);
    // Reads on to the end of the PNG, so a file cut off after its last row is refused too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
