// The image decoder: each file's header read here (its format, its size, whether the file holds
// all of its image), RLE BMPs decoded here, the rest by stb_image for the four formats
// tesk-scene reads; and stb's resampler. stb is compiled here with its functions private to this
// file: a copy of stb that another library exports (one that assimp pulls in has one) is never
// the one called, and an image of any other format (a Radiance HDR on which the decoder loops
// for ever, say) is refused for what it is.
#include "scene_image_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace {

// What the file's own header says, read here rather than by stb: stb gives no size for an image
// beyond its own limits (a PNG of 19000 x 19000) and reads no RLE BMP, and for a file cut short
// it decodes what is there without a word (BMP, GIF) or says "outofdata".
enum class image_format { png, jpeg, bmp, gif, other };

struct header {
    image_format format = image_format::other;
    long long width = 0, height = 0;  // a BMP's height is below zero when its rows run top-down
    bool has_size = false;
    bool cut_short = false;  // the file ends before its image does
    std::string malformed;   // why the size cannot be read, when the file is long enough for it
};

class bytes_view {
public:
    explicit bytes_view(const std::string &b) : b_(b) {}
    size_t size() const { return b_.size(); }
    bool has(size_t at, size_t count) const { return at <= b_.size() && count <= b_.size() - at; }
    unsigned u8(size_t at) const { return static_cast<unsigned char>(b_[at]); }
    uint32_t le16(size_t at) const { return u8(at) | u8(at + 1) << 8; }
    uint32_t le32(size_t at) const { return le16(at) | le16(at + 2) << 16; }
    uint32_t be16(size_t at) const { return u8(at) << 8 | u8(at + 1); }
    uint32_t be32(size_t at) const { return be16(at) << 16 | be16(at + 2); }

private:
    const std::string &b_;
};

image_format format_of(const std::string &b) {
    if (b.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return image_format::png;
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8)
        return image_format::jpeg;
    if (b.rfind("BM", 0) == 0) return image_format::bmp;
    if (b.rfind("GIF87a", 0) == 0 || b.rfind("GIF89a", 0) == 0) return image_format::gif;
    return image_format::other;
}

// The size from the first chunk, IHDR; whole when the chunks run on to IEND.
void read_png(const bytes_view &b, header &h) {
    if (!b.has(8, 8 + 8)) {
        h.cut_short = true;
        return;
    }
    if (b.be32(8) != 13 || b.be32(12) != 0x49484452) {  // "IHDR"
        h.malformed = "its first chunk is not its header";
        return;
    }
    h.width = b.be32(16);
    h.height = b.be32(20);
    h.has_size = true;
    for (size_t at = 8;;) {
        if (!b.has(at, 12)) break;
        const uint64_t length = b.be32(at);
        if (!b.has(at, 12 + length)) break;
        if (b.be32(at + 4) == 0x49454E44) return;  // "IEND"
        at += 12 + length;
    }
    h.cut_short = true;
}

bool is_jpeg_frame(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The size from the frame header; whole when the segments and the coded data after each scan
// run on to the end-of-image marker.
void read_jpeg(const bytes_view &b, header &h) {
    size_t at = 2;
    for (;;) {
        while (b.has(at, 1) && b.u8(at) == 0xFF && b.has(at + 1, 1) && b.u8(at + 1) == 0xFF) at++;  // fill
        if (!b.has(at, 2)) break;
        if (b.u8(at) != 0xFF) {
            if (!h.has_size) h.malformed = "a segment does not begin with a marker";
            return;
        }
        const unsigned marker = b.u8(at + 1);
        if (marker == 0xD9) {
            if (!h.has_size) h.malformed = "it ends before a frame header";
            return;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (!b.has(at + 2, 2)) break;
        const size_t length = b.be16(at + 2);
        if (!b.has(at + 2, length)) break;
        if (is_jpeg_frame(marker) && !h.has_size) {
            if (length < 7) {
                h.malformed = "its frame header is too short";
                return;
            }
            h.height = b.be16(at + 5);
            h.width = b.be16(at + 7);
            h.has_size = true;
        }
        at += 2 + length;
        if (marker != 0xDA) continue;
        // Coded data: a 0xFF in it is followed by 0 (a data byte), a restart marker or fill.
        while (b.has(at, 2) && !(b.u8(at) == 0xFF && b.u8(at + 1) != 0 && b.u8(at + 1) != 0xFF &&
                                 !(b.u8(at + 1) >= 0xD0 && b.u8(at + 1) <= 0xD7)))
            at++;
    }
    h.cut_short = true;
}

// The size from the logical screen; whole when the first image's data runs on to its end. Only
// the first image is decoded.
void read_gif(const bytes_view &b, header &h) {
    if (!b.has(6, 7)) {
        h.cut_short = true;
        return;
    }
    h.width = b.le16(6);
    h.height = b.le16(8);
    h.has_size = true;
    size_t at = 13;
    if (b.u8(10) & 0x80) at += 3u << ((b.u8(10) & 7) + 1);
    // Sub-blocks, each a length and that many bytes, until one of length 0; false when the file
    // ends first.
    auto skip_blocks = [&] {
        for (;;) {
            if (!b.has(at, 1)) return false;
            const size_t length = b.u8(at);
            at += 1 + length;
            if (length == 0) return b.has(at, 0);
        }
    };
    for (;;) {
        if (!b.has(at, 1)) break;
        const unsigned kind = b.u8(at);
        if (kind == 0x21) {  // an extension: its label, then sub-blocks
            at += 2;
            if (!skip_blocks()) break;
        } else if (kind == 0x2C) {  // the image: its descriptor, its colours, the code size, the data
            if (!b.has(at, 10)) break;
            const unsigned flags = b.u8(at + 9);
            at += 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            at += 1;
            if (skip_blocks()) return;
            break;
        } else {
            return;  // the trailer before any image, or something else: the decoder says what
        }
    }
    h.cut_short = true;
}

// A BMP's header fields the size, the check that the pixels are there and the RLE decoder need.
struct bmp_layout {
    size_t header_bytes = 0;  // of the information header
    size_t pixels_at = 0;
    unsigned bits = 0;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
};

constexpr uint32_t bmp_rle8 = 1, bmp_rle4 = 2;

bool bmp_fields(const bytes_view &b, bmp_layout &l, header &h) {
    if (!b.has(14, 4)) {
        h.cut_short = true;
        return false;
    }
    l.header_bytes = b.le32(14);
    l.pixels_at = b.le32(10);
    if (l.header_bytes == 12) {  // the oldest header: sizes of 16 bits, without compression
        if (!b.has(14, 12)) {
            h.cut_short = true;
            return false;
        }
        h.width = b.le16(18);
        h.height = b.le16(20);
        l.bits = b.le16(24);
    } else if (l.header_bytes == 40 || l.header_bytes == 56 || l.header_bytes == 108 || l.header_bytes == 124) {
        if (!b.has(14, 40)) {
            h.cut_short = true;
            return false;
        }
        h.width = static_cast<int32_t>(b.le32(18));
        h.height = static_cast<int32_t>(b.le32(22));
        l.bits = b.le16(28);
        l.compression = b.le32(30);
        l.colours_used = b.le32(46);
    } else {
        h.malformed = "a BMP header of " + std::to_string(l.header_bytes) + " bytes, which the decoder does not read";
        return false;
    }
    h.has_size = true;
    return true;
}

// Uncompressed rows (plain, or with bit fields) are each padded to four bytes; they must all be
// there. An RLE BMP is judged as it is decoded; other compressions the decoder refuses.
void read_bmp(const bytes_view &b, header &h) {
    bmp_layout l;
    if (!bmp_fields(b, l, h) || (l.compression != 0 && l.compression != 3)) return;
    if (h.width <= 0 || h.height == 0 || l.bits == 0 || l.bits > 32) return;
    const uint64_t row = (static_cast<uint64_t>(h.width) * l.bits + 31) / 32 * 4;
    const uint64_t rows = static_cast<uint64_t>(h.height < 0 ? -h.height : h.height);
    const uint64_t start = std::max<uint64_t>(l.pixels_at, 14 + l.header_bytes);
    if (row > (UINT64_MAX - start) / rows || b.size() < start + row * rows) h.cut_short = true;
}

header read_header(const std::string &bytes) {
    header h;
    h.format = format_of(bytes);
    const bytes_view b(bytes);
    switch (h.format) {
    case image_format::png: read_png(b, h); break;
    case image_format::jpeg: read_jpeg(b, h); break;
    case image_format::bmp: read_bmp(b, h); break;
    case image_format::gif: read_gif(b, h); break;
    case image_format::other: break;
    }
    return h;
}

const char *const cut_short = "is cut short: the file ends before its image data does";

// An RLE-compressed BMP (8 or 4 bits a pixel), which stb does not read: runs of one entry,
// runs of entries given one by one, ends of rows, jumps ahead and the end. Pixels a row's end
// or a jump leave out take entry 0. false with why when the data ends before the image does.
bool decode_rle_bmp(const std::string &bytes, const header &h, rgb8_image &out, std::string &why) {
    const bytes_view b(bytes);
    bmp_layout l;
    header ignored;
    bmp_fields(b, l, ignored);
    const bool four = l.compression == bmp_rle4;
    if (l.bits != (four ? 4u : 8u)) {
        why = "is not an image that can be read (an RLE BMP of " + std::to_string(l.bits) + " bits a pixel)";
        return false;
    }
    unsigned char palette[256][3] = {};
    const size_t most = size_t{1} << l.bits;
    const size_t entries = l.colours_used == 0 || l.colours_used > most ? most : l.colours_used;
    const size_t palette_at = 14 + l.header_bytes;
    if (!b.has(palette_at, entries * 4) || !b.has(l.pixels_at, 0)) {
        why = cut_short;
        return false;
    }
    for (size_t k = 0; k < entries; k++)
        for (int c = 0; c < 3; c++) palette[k][c] = static_cast<unsigned char>(b.u8(palette_at + 4 * k + 2 - c));
    const int w = static_cast<int>(h.width), rows = static_cast<int>(h.height < 0 ? -h.height : h.height);
    std::vector<unsigned char> index(static_cast<size_t>(w) * static_cast<size_t>(rows), 0);
    // Rows run bottom-up unless the height is below zero.
    long long x = 0, y = 0;
    auto put = [&](unsigned entry) {
        if (x < w && y < rows) index[static_cast<size_t>(h.height < 0 ? y : rows - 1 - y) * w + x] = entry;
        x++;
    };
    bool ended = false;
    size_t at = l.pixels_at;
    while (!ended && y < rows && b.has(at, 2)) {
        const unsigned count = b.u8(at), value = b.u8(at + 1);
        at += 2;
        if (count > 0) {
            for (unsigned k = 0; k < count; k++) put(four ? (k % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            y++;
        } else if (value == 1) {
            ended = true;
        } else if (value == 2) {
            if (!b.has(at, 2)) break;
            x += b.u8(at);
            y += b.u8(at + 1);
            at += 2;
        } else {
            const size_t data = four ? (value + 1) / 2 : value;
            if (!b.has(at, data)) break;
            for (unsigned k = 0; k < value; k++)
                put(four ? (k % 2 ? b.u8(at + k / 2) & 15 : b.u8(at + k / 2) >> 4) : b.u8(at + k));
            at += data + data % 2;  // to a whole 16-bit word
        }
    }
    if (!ended && y < rows) {
        why = cut_short;
        return false;
    }
    out.width = w;
    out.height = rows;
    out.rgb.resize(index.size() * 3);
    for (size_t k = 0; k < index.size(); k++)
        for (int c = 0; c < 3; c++) out.rgb[3 * k + c] = palette[index[k]][c];
    return true;
}

}  // namespace

bool decode_image(const std::string &bytes, long long max_pixels, rgb8_image &out, std::string &why) {
    const auto *data = reinterpret_cast<const stbi_uc *>(bytes.data());
    if (bytes.size() > INT_MAX) {
        why = "is larger than the decoder takes";
        return false;
    }
    const int size = static_cast<int>(bytes.size());
    const header h = read_header(bytes);
    if (h.format == image_format::other) {
        why = "is not an image tesk-scene reads (it reads PNG, JPEG, BMP and GIF)";
        return false;
    }
    if (!h.malformed.empty()) {
        why = "is not an image that can be read (" + h.malformed + ")";
        return false;
    }
    // The header alone gives the size; a small file can claim a huge image and decode to
    // gigabytes, so the size is judged before anything is decoded.
    if (h.has_size) {
        // A BMP whose rows run top-down gives its height below zero.
        const long long height = h.format == image_format::bmp && h.height < 0 ? -h.height : h.height;
        const std::string dimensions = std::to_string(h.width) + " x " + std::to_string(height) + " pixels";
        if (h.width < 0 || height < 0) {
            why = "claims " + dimensions + ": a width or height below zero is no size";
            return false;
        }
        if (h.width == 0 || height == 0) {
            why = "is " + dimensions + ": an image without pixels";
            return false;
        }
        if (h.width > max_pixels || height > max_pixels || h.width * height > max_pixels) {
            why = "is " + dimensions + "; images of more than " + std::to_string(max_pixels >> 20) +
                  " megapixels are refused";
            return false;
        }
    }
    if (h.cut_short || !h.has_size) {
        why = cut_short;
        return false;
    }
    if (h.format == image_format::bmp) {
        bmp_layout l;
        header ignored;
        bmp_fields(bytes_view(bytes), l, ignored);
        if (l.compression == bmp_rle8 || l.compression == bmp_rle4) return decode_rle_bmp(bytes, h, out, why);
    }
    int w = 0, h_pixels = 0, channels = 0;
    unsigned char *pixels = stbi_load_from_memory(data, size, &w, &h_pixels, &channels, 3);
    if (!pixels) {
        why = std::string("is not an image that can be read (") +
              (stbi_failure_reason() ? stbi_failure_reason() : "unknown reason") + ")";
        return false;
    }
    if (static_cast<long long>(w) * h_pixels > max_pixels) {  // the decoder read another size than the header's
        stbi_image_free(pixels);
        why = "is not an image that can be read (its size is not the one its header gives)";
        return false;
    }
    out.width = w;
    out.height = h_pixels;
    out.rgb.assign(pixels, pixels + static_cast<size_t>(w) * h_pixels * 3);
    stbi_image_free(pixels);
    return true;
}

void resample_rgb(const float *in, int in_w, int in_h, int in_row_bytes, float *out, int out_w, int out_h) {
    stbir_resize_float(in, in_w, in_h, in_row_bytes, out, out_w, out_h, 0, 3);
}
