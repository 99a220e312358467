// Image loading, resampling to the screen and dithering onto a palette.
#include "scene_picture.h"

#include <algorithm>
#include <cmath>

#include "scene_files.h"
#include "scene_image_decoder.h"

namespace {

struct candidate {
    int index;
    float r, g, b;
};

// Green counts most to the eye and blue least; the weights only break near-ties differently.
float distance(const candidate &c, float r, float g, float b) {
    float dr = c.r - r, dg = c.g - g, db = c.b - b;
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

const candidate &nearest(const std::vector<candidate> &cs, float r, float g, float b) {
    const candidate *best = &cs[0];
    float best_d = distance(cs[0], r, g, b);
    for (const auto &c : cs) {
        float d = distance(c, r, g, b);
        if (d < best_d) {
            best = &c;
            best_d = d;
        }
    }
    return *best;
}

// The typical step between neighbouring colours of the palette, in the channel that differs
// most: how far an ordered dither has to push a value to reach the next colour.
float typical_step(const std::vector<candidate> &cs) {
    std::vector<float> steps;
    for (const auto &a : cs) {
        float closest = -1;
        for (const auto &b : cs) {
            float d = std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
            if (d > 0 && (closest < 0 || d < closest)) closest = d;
        }
        if (closest > 0) steps.push_back(closest);
    }
    if (steps.empty()) return 0;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

}  // namespace

bool load_image(const std::string &path, rgb_image &out, std::string &why, const import_limits &limits) {
    std::string bytes;
    if (!read_file_start(path, max_image_file_bytes, true, bytes, why)) return false;
    rgb8_image image;
    if (!read_image(bytes, limits, image, why)) return false;
    out.width = image.width;
    out.height = image.height;
    out.rgb.assign(image.rgb.begin(), image.rgb.end());
    return true;
}

rgb_image fit_to_screen(const rgb_image &image) {
    // The screen shows 320 x 200 pixels on a 4:3 surface; cut the image to that shape first.
    int cut_w = image.width, cut_h = image.height;
    if (image.width * 3 > image.height * 4)
        cut_w = std::max(1, static_cast<int>(std::lround(image.height * 4.0 / 3.0)));
    else
        cut_h = std::max(1, static_cast<int>(std::lround(image.width * 3.0 / 4.0)));
    int left = (image.width - cut_w) / 2, top = (image.height - cut_h) / 2;
    rgb_image out;
    out.width = picture_width;
    out.height = picture_height;
    out.rgb.resize(static_cast<size_t>(picture_bytes) * 3);
    const float *start = image.rgb.data() + (static_cast<size_t>(top) * image.width + left) * 3;
    resample_rgb(start, cut_w, cut_h, image.width * 3 * static_cast<int>(sizeof(float)), out.rgb.data(), picture_width,
                 picture_height);
    return out;
}

double bayer_threshold(int x, int y) {
    // Bit-interleaving of x ^ y and y, reversed, gives the recursive Bayer order.
    int v = 0;
    int a = (x ^ y) & 7, b = y & 7;
    for (int bit = 0; bit < 3; bit++) {
        v = (v << 1) | ((a >> bit) & 1);
        v = (v << 1) | ((b >> bit) & 1);
    }
    return (v + 0.5) / 64.0;
}

picture map_to_palette(const rgb_image &screen, const palette &p, entry_range entries, dither_method method) {
    std::vector<candidate> cs;
    for (int i = entries.first; i <= entries.last; i++) {
        auto c = shown_colour(p, i);
        cs.push_back({i, float(c[0]), float(c[1]), float(c[2])});
    }
    const int w = screen.width, h = screen.height;
    picture out(static_cast<size_t>(w) * h);
    std::vector<float> work = screen.rgb;
    const float step = typical_step(cs);
    for (int y = 0; y < h; y++) {
        // Floyd-Steinberg runs the rows in alternate directions, which keeps its patterns from lining up.
        bool backwards = method == dither_method::floyd_steinberg && (y % 2 == 1);
        for (int k = 0; k < w; k++) {
            int x = backwards ? w - 1 - k : k;
            float *px = &work[(static_cast<size_t>(y) * w + x) * 3];
            float r = std::clamp(px[0], 0.0f, 255.0f), g = std::clamp(px[1], 0.0f, 255.0f),
                  b = std::clamp(px[2], 0.0f, 255.0f);
            if (method == dither_method::ordered) {
                float push = static_cast<float>((bayer_threshold(x, y) - 0.5) * step);
                r += push;
                g += push;
                b += push;
            }
            const candidate &c = nearest(cs, r, g, b);
            out[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(c.index);
            if (method != dither_method::floyd_steinberg) continue;
            float er = r - c.r, eg = g - c.g, eb = b - c.b;
            int ahead = backwards ? -1 : 1;
            auto spread = [&](int dx, int dy, float share) {
                int tx = x + dx, ty = y + dy;
                if (tx < 0 || tx >= w || ty >= h) return;
                float *t = &work[(static_cast<size_t>(ty) * w + tx) * 3];
                t[0] += er * share;
                t[1] += eg * share;
                t[2] += eb * share;
            };
            spread(ahead, 0, 7.0f / 16);
            spread(-ahead, 1, 3.0f / 16);
            spread(0, 1, 5.0f / 16);
            spread(ahead, 1, 1.0f / 16);
        }
    }
    return out;
}
