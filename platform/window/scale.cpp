// The sharp and smooth taps, the changed part of a frame, and the software path's one-pass scaling.
#include "scale.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#include "backend.h"

bool output_drawable(int w, int h) {
    if (w <= 0 || h <= 0 || w > largest_output_side || h > largest_output_side) return false;
    return int64_t{w} * h * 4 <= INT_MAX;
}

int whole_factor(int source_length, int output_length) { return std::max(1, output_length / source_length); }

std::vector<axis_tap> axis_taps(int source_length, int output_length, pixel_filter filter) {
    const long long factor = filter == pixel_filter::sharp ? whole_factor(source_length, output_length) : 1;
    const long long texture = factor * source_length;  // the nearest-neighbour step's length
    const long long out = output_length, twice_out = 2 * out;
    std::vector<axis_tap> taps(static_cast<size_t>(std::max(output_length, 0)));
    for (long long o = 0; o < out; o++) {
        // The sampling point less half a texture pixel, in 1 / (2 * output) of a texture pixel: a
        // whole number, so every scale gives the same taps on every machine.
        long long at = (2 * o + 1) * texture - out;
        axis_tap &tap = taps[static_cast<size_t>(o)];
        if (at <= 0) {
            tap = {0, 0, 0};
            continue;
        }
        long long left = at / twice_out;
        if (left >= texture - 1) {
            tap = {source_length - 1, source_length - 1, 0};
            continue;
        }
        int first = static_cast<int>(left / factor), second = static_cast<int>((left + 1) / factor);
        int weight = static_cast<int>(((at % twice_out) * 256 + out) / twice_out);
        if (first == second || weight == 0)
            tap = {first, first, 0};
        else if (weight == 256)
            tap = {second, second, 0};
        else
            tap = {first, second, weight};
    }
    return taps;
}

void output_span(const std::vector<axis_tap> &taps, int first, int last, int &start, int &count) {
    start = 0;
    count = 0;
    for (size_t o = 0; o < taps.size(); o++) {
        const axis_tap &t = taps[o];
        bool touched = (t.first >= first && t.first <= last) || (t.weight && t.second >= first && t.second <= last);
        if (!touched) continue;
        if (count == 0) start = static_cast<int>(o);
        count = static_cast<int>(o) - start + 1;
    }
}

namespace {

// The first and the last byte where two rows differ, found eight bytes at a time; false when the
// rows are the same.
bool row_difference(const unsigned char *a, const unsigned char *b, int length, int &first, int &last) {
    const int words = length / 8;
    auto word = [](const unsigned char *p, int i) {
        uint64_t w;
        std::memcpy(&w, p + 8 * i, sizeof w);
        return w;
    };
    // The byte of a differing word that comes first (or last) in memory.
    auto lowest = [](uint64_t x) {
        return std::endian::native == std::endian::little ? std::countr_zero(x) / 8 : std::countl_zero(x) / 8;
    };
    auto highest = [](uint64_t x) {
        return std::endian::native == std::endian::little ? 7 - std::countl_zero(x) / 8 : 7 - std::countr_zero(x) / 8;
    };
    int i = 0;
    while (i < words && word(a, i) == word(b, i)) i++;
    if (i == words) return false;
    first = 8 * i + lowest(word(a, i) ^ word(b, i));
    int j = words - 1;
    while (word(a, j) == word(b, j)) j--;
    last = 8 * j + highest(word(a, j) ^ word(b, j));
    return true;
}

}  // namespace

bool take_changes(unsigned char *kept, const unsigned char *incoming, rectangle &changed, frame_size size) {
    int top = -1, bottom = -1, left = size.w, right = -1;
    for (int y = 0; y < size.h; y++) {
        unsigned char *a = kept + static_cast<size_t>(y) * size.w;
        const unsigned char *b = incoming + static_cast<size_t>(y) * size.w;
        int l, r;
        if (!row_difference(a, b, size.w, l, r)) continue;
        std::memcpy(a + l, b + l, static_cast<size_t>(r - l + 1));
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    if (top < 0) return false;
    changed = {left, top, right - left + 1, bottom - top + 1};
    return true;
}

namespace {

// a and b mixed, weight / 256 of b, channel by channel: two channels at a time, each with room
// for 255 * 256 in its 16 bits.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t keep = 256 - weight;
    uint32_t odd = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8 & 0xFF00FF;
    uint32_t even = (((a >> 8) & 0xFF00FF) * keep + ((b >> 8) & 0xFF00FF) * weight) & 0xFF00FF00;
    return odd | even;
}

// Two rows mixed as mix does, byte by byte: sixteen bytes at a time in 16-bit lanes (room for
// 255 * 256), written in the compiler's vector types so that it is vectorised at any
// optimisation level.
using bytes16 = unsigned char __attribute__((vector_size(16)));
using lanes16 = uint16_t __attribute__((vector_size(32)));

void mix_rows(const uint32_t *a, const uint32_t *b, uint32_t *out, int pixels, uint32_t weight) {
    const auto *pa = reinterpret_cast<const unsigned char *>(a), *pb = reinterpret_cast<const unsigned char *>(b);
    auto *po = reinterpret_cast<unsigned char *>(out);
    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(pixels);
    const uint16_t keep = static_cast<uint16_t>(256 - weight), take = static_cast<uint16_t>(weight);
    size_t i = 0;
    for (; i + sizeof(bytes16) <= bytes; i += sizeof(bytes16)) {
        bytes16 va, vb;
        std::memcpy(&va, pa + i, sizeof va);
        std::memcpy(&vb, pb + i, sizeof vb);
        lanes16 mixed = (__builtin_convertvector(va, lanes16) * keep + __builtin_convertvector(vb, lanes16) * take) >>
                        8;
        bytes16 vo = __builtin_convertvector(mixed, bytes16);
        std::memcpy(po + i, &vo, sizeof vo);
    }
    for (; i < bytes; i++) po[i] = static_cast<unsigned char>(static_cast<uint16_t>(pa[i] * keep + pb[i] * take) >> 8);
}

}  // namespace

namespace {

// Picture pixels along a row that take their colour the same way: count source columns from
// first on, each widened to length pixels (weight 0); or one pixel of columns first and second
// mixed, weight / 256 of second.
struct stretch {
    int start, count, length, first, second, weight;
};

// The taps of picture columns x .. x + w - 1 as stretches, from 0; true when none mixes.
bool stretches_of(const axis_tap *taps, int w, std::vector<stretch> &out) {
    out.clear();
    bool pure = true;
    for (int i = 0; i < w;) {
        const axis_tap t = taps[i];
        int j = i + 1;
        if (t.weight) {
            pure = false;
            out.push_back({i, 1, 1, t.first, t.second, t.weight});
            i = j;
            continue;
        }
        while (j < w && taps[j].weight == 0 && taps[j].first == t.first) j++;
        stretch *last = out.empty() ? nullptr : &out.back();
        if (last && !last->weight && last->length == j - i && last->first + last->count == t.first &&
            last->start + last->count * last->length == i)
            last->count++;
        else
            out.push_back({i, 1, j - i, t.first, t.first, 0});
        i = j;
    }
    return pure;
}

using pixels4 = uint32_t __attribute__((vector_size(16)));
#if defined(__clang__)
#define SHUFFLE4(v, a, b, c, d) __builtin_shufflevector(v, v, a, b, c, d)
#else
#define SHUFFLE4(v, a, b, c, d) __builtin_shuffle(v, pixels4{a, b, c, d})
#endif

// count source pixels, each written length times in a row: four at a time in vector registers.
void widen(const uint32_t *source, int count, int length, uint32_t *out) {
    int i = 0;
    auto load = [&](int k) {
        pixels4 v;
        std::memcpy(&v, source + k, sizeof v);
        return v;
    };
    auto store = [&](uint32_t *p, pixels4 v) { std::memcpy(p, &v, sizeof v); };
    switch (length) {
    case 1: std::memcpy(out, source, sizeof(uint32_t) * count); return;
    case 2:
        for (; i + 4 <= count; i += 4) {
            pixels4 v = load(i);
            store(out + 2 * i, SHUFFLE4(v, 0, 0, 1, 1));
            store(out + 2 * i + 4, SHUFFLE4(v, 2, 2, 3, 3));
        }
        break;
    case 3:
        for (; i + 4 <= count; i += 4) {
            pixels4 v = load(i);
            store(out + 3 * i, SHUFFLE4(v, 0, 0, 0, 1));
            store(out + 3 * i + 4, SHUFFLE4(v, 1, 1, 2, 2));
            store(out + 3 * i + 8, SHUFFLE4(v, 2, 3, 3, 3));
        }
        break;
    default:
        // Four or more: each pixel as whole vectors, the last reaching into the next pixel's
        // place, which that pixel then overwrites; the very last pixel is written exactly.
        for (; i + 1 < count; i++) {
            const pixels4 v = pixels4{} + source[i];
            for (int k = 0; k < length; k += 4) store(out + i * length + k, v);
        }
        break;
    }
    for (; i < count; i++)
        for (int k = 0; k < length; k++) out[i * length + k] = source[i];
}

#undef SHUFFLE4

// A row of the picture from a row of source colours, stretch by stretch.
void expand_row(const uint32_t *source, const std::vector<stretch> &stretches, uint32_t *out) {
    for (const stretch &s : stretches) {
        if (s.weight)
            out[s.start] = mix(source[s.first], source[s.second], static_cast<uint32_t>(s.weight));
        else
            widen(source + s.first, s.count, s.length, out + s.start);
    }
}

}  // namespace

void scale_frame(const unsigned char *frame, const uint32_t *colours, const std::vector<axis_tap> &xs,
                 const std::vector<axis_tap> &ys, rectangle area, unsigned char *out, int pitch, int frame_row_length) {
    if (area.w <= 0 || area.h <= 0) return;
    // Working rows kept from call to call: a frame's worth of allocations saved each time.
    thread_local std::vector<stretch> across;
    thread_local std::vector<uint32_t> rows[2], mixed, colour_row;
    const bool pure = stretches_of(&xs[area.x], area.w, across);
    // The source columns the part reads: first to last of the taps, which run in order.
    const int first_column = xs[area.x].first;
    const int columns = std::max(xs[area.x + area.w - 1].first, xs[area.x + area.w - 1].second) - first_column + 1;
    for (stretch &s : across) {
        s.first -= first_column;
        s.second -= first_column;
    }

    // Two frame rows in colour, the latest the picture's rows are made of: rows[k] holds frame
    // row held[k]. Where no column mixes, a mixed row is mixed at the frame's width and then
    // widened, the same pixels for a fraction of the work; otherwise rows are widened first and
    // mixed after, as the taps say.
    const int row_length = pure ? columns : area.w;
    for (auto *v : {&rows[0], &rows[1], &mixed}) v->resize(static_cast<size_t>(row_length));
    colour_row.resize(static_cast<size_t>(columns));
    int held[2] = {-1, -1};
    auto hold = [&](int which, int frame_row) {
        const unsigned char *line = frame + static_cast<size_t>(frame_row) * frame_row_length + first_column;
        uint32_t *target = pure ? rows[which].data() : colour_row.data();
        for (int i = 0; i < columns; i++) target[i] = colours[line[i]];
        if (!pure) expand_row(colour_row.data(), across, rows[which].data());
        held[which] = frame_row;
    };
    const axis_tap *previous = nullptr;
    for (int j = 0; j < area.h; j++) {
        const axis_tap &tap = ys[area.y + j];
        auto *dest = reinterpret_cast<uint32_t *>(out + static_cast<size_t>(area.y + j) * pitch) + area.x;
        // A row made as the one above it is a copy of it.
        if (previous && previous->first == tap.first && previous->second == tap.second &&
            previous->weight == tap.weight) {
            std::memcpy(dest, reinterpret_cast<const unsigned char *>(dest) - pitch, sizeof(uint32_t) * area.w);
            continue;
        }
        previous = &tap;
        if (held[0] != tap.first) {
            if (held[1] == tap.first) {
                std::swap(rows[0], rows[1]);
                std::swap(held[0], held[1]);
            } else {
                hold(0, tap.first);
            }
        }
        const uint32_t *row = rows[0].data();
        if (tap.weight) {
            if (held[1] != tap.second) hold(1, tap.second);
            mix_rows(rows[0].data(), rows[1].data(), mixed.data(), row_length, static_cast<uint32_t>(tap.weight));
            row = mixed.data();
        }
        if (pure)
            expand_row(row, across, dest);
        else
            std::memcpy(dest, row, sizeof(uint32_t) * area.w);
    }
}
