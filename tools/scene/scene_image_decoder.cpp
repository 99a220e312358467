// stb_image for the four formats tesk-scene reads, and stb's resampler, compiled here with
// their functions private to this file: a copy of stb that another library exports (one that
// assimp pulls in has one) is never the one called, and an image of any other format (a
// Radiance HDR on which the decoder loops for ever, say) is refused for what it is.
#include "scene_image_decoder.h"

#include <climits>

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

bool decode_image(const std::string &bytes, long long max_pixels, rgb8_image &out, std::string &why) {
    const auto *data = reinterpret_cast<const stbi_uc *>(bytes.data());
    if (bytes.size() > INT_MAX) {
        why = "is larger than the decoder takes";
        return false;
    }
    const int size = static_cast<int>(bytes.size());
    auto unreadable = [&] {
        const std::string reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown reason";
        if (reason == "unknown image type")
            why = "is not an image tesk-scene reads (it reads PNG, JPEG, BMP and GIF)";
        else
            why = "is not an image that can be read (" + reason + ")";
        return false;
    };
    // The header alone gives the size; a small file can claim a huge image and decode to
    // gigabytes, so the size is judged before anything is decoded.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, size, &w, &h, &channels)) return unreadable();
    // A BMP whose rows run top-down gives its height below zero.
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && h < 0 && h != INT_MIN) h = -h;
    const std::string dimensions = std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (w < 0 || h < 0) {
        why = "claims " + dimensions + ": a width or height below zero is no size";
        return false;
    }
    if (w == 0 || h == 0) {
        why = "is " + dimensions + ": an image without pixels";
        return false;
    }
    if (static_cast<long long>(w) * h > max_pixels) {
        why = "is " + dimensions + "; images of more than " + std::to_string(max_pixels >> 20) +
              " megapixels are refused";
        return false;
    }
    unsigned char *pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 3);
    if (!pixels) return unreadable();
    out.width = w;
    out.height = h;
    out.rgb.assign(pixels, pixels + static_cast<size_t>(w) * h * 3);
    stbi_image_free(pixels);
    return true;
}

void resample_rgb(const float *in, int in_w, int in_h, int in_row_bytes, float *out, int out_w, int out_h) {
    stbir_resize_float(in, in_w, in_h, in_row_bytes, out, out_w, out_h, 0, 3);
}
