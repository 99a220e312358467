// Perspective projection, the back-face test with its depth key, and the depth order.
#include <cstdint>
#include <vector>

#include "common.h"
#include "graphics.h"
#include "port/numeric.h"

void to_2d(vertex *v) {
    static int32_t d = 300;
    static bool first = true;
    static int32_t xadd, yadd;
    if (first) {
        xadd = getmaxx() / 2;
        yadd = getmaxy() / 2;
        first = false;
    }
    double q = v->z + d + 1000.0;
    // At or behind the eye there is no image; nor is there one that leaves the 32-bit screen,
    // and the one image of the screen's far corner that the marker stands for is left out too.
    if (!(q > 0)) {
        v->drawx = v->drawy = unprojected;
        return;
    }
    double sx = v->x * d / q + xadd;
    double sy = v->y * d / q + yadd;
    if (!fits_int32(sx) || !fits_int32(sy)) {
        v->drawx = v->drawy = unprojected;
        return;
    }
    v->drawx = static_cast<int32_t>(sx);
    v->drawy = static_cast<int32_t>(sy);
}

int32_t test_visibility(face *faces, sort_face *sort_faces, int32_t no) {
    int32_t index = 0;
    for (int32_t a = 0; a < no; a++) {
        const vertex *P1 = faces[a].P1, *P2 = faces[a].P2, *P3 = faces[a].P3;
        // A face with a corner that has no image is left out of the frame.
        if (!has_image(*P1) || !has_image(*P2) || !has_image(*P3)) continue;
        int32_t v1x = wrap_sub(P2->drawx, P1->drawx), v1y = wrap_sub(P2->drawy, P1->drawy);
        int32_t v2x = wrap_sub(P2->drawx, P3->drawx), v2y = wrap_sub(P2->drawy, P3->drawy);
        int32_t Nz = wrap_sub(wrap_mul(v1x, v2y), wrap_mul(v1y, v2x));
        if (Nz > 0) {
            sort_faces[index].address = faces + a;
            sort_faces[index].distance = saturate_to_int32(P1->z + P2->z + P3->z);
            index++;
        }
    }
    sort_faces[index].address = nullptr;
    return index;
}

int sortfn(const void *p1, const void *p2) {
    const sort_face *a = static_cast<const sort_face *>(p1);
    const sort_face *b = static_cast<const sort_face *>(p2);
    if (a->distance > b->distance) return -1;
    if (a->distance < b->distance) return 1;
    return 0;
}

namespace {

// Scratch space of the sort, grown to the longest list met and then kept: a program's lists
// never outgrow its face capacity, so the frame loop stops allocating after its first frames.
std::vector<sort_face> sort_scratch;
std::vector<uint32_t> sort_counts;

// Keys whose spread is at most this many times the list's length are sorted by counting.
constexpr int64_t counting_spread = 8;

// Farther first, as sortfn orders: larger distance before smaller.
inline bool farther(const sort_face &a, const sort_face &b) { return a.distance > b.distance; }

void insertion_sort(sort_face *list, int32_t count) {
    for (int32_t i = 1; i < count; i++) {
        sort_face v = list[i];
        int32_t j = i;
        for (; j > 0 && farther(v, list[j - 1]); j--) list[j] = list[j - 1];
        list[j] = v;
    }
}

// Merges the sorted runs a[0 .. n1) and a[n1 .. n) into out, the left run first among equals.
void merge_runs(const sort_face *a, int32_t n1, int32_t n, sort_face *out) {
    int32_t i = 0, j = n1, o = 0;
    while (i < n1 && j < n) out[o++] = farther(a[j], a[i]) ? a[j++] : a[i++];
    while (i < n1) out[o++] = a[i++];
    while (j < n) out[o++] = a[j++];
}

void merge_sort(sort_face *list, int32_t count, sort_face *scratch) {
    constexpr int32_t run = 16;
    for (int32_t i = 0; i < count; i += run) insertion_sort(list + i, count - i < run ? count - i : run);
    sort_face *from = list, *to = scratch;
    for (int32_t width = run; width < count; width *= 2) {
        for (int32_t i = 0; i < count; i += 2 * width) {
            int32_t n = count - i < 2 * width ? count - i : 2 * width;
            int32_t n1 = width < n ? width : n;
            merge_runs(from + i, n1, n, to + i);
        }
        sort_face *t = from;
        from = to;
        to = t;
    }
    if (from != list)
        for (int32_t i = 0; i < count; i++) list[i] = from[i];
}

}  // namespace

void sort_draw_list(sort_face *list, int32_t count) {
    if (count < 2) return;
    if (sort_scratch.size() < static_cast<size_t>(count)) sort_scratch.resize(static_cast<size_t>(count));
    int32_t lo = list[0].distance, hi = list[0].distance;
    for (int32_t i = 1; i < count; i++) {
        if (list[i].distance < lo) lo = list[i].distance;
        if (list[i].distance > hi) hi = list[i].distance;
    }
    const int64_t spread = int64_t{hi} - lo;
    if (spread > counting_spread * count + 1024) {
        merge_sort(list, count, sort_scratch.data());
        return;
    }
    // Counting by the distance below the largest: the farthest first, and equal distances in
    // the order the list had them.
    const size_t slots = static_cast<size_t>(spread) + 1;
    if (sort_counts.size() < slots + 1) sort_counts.resize(slots + 1);
    uint32_t *start = sort_counts.data();
    for (size_t k = 0; k <= slots; k++) start[k] = 0;
    for (int32_t i = 0; i < count; i++) start[hi - list[i].distance + 1]++;
    for (size_t k = 1; k <= slots; k++) start[k] += start[k - 1];
    sort_face *out = sort_scratch.data();
    for (int32_t i = 0; i < count; i++) out[start[hi - list[i].distance]++] = list[i];
    for (int32_t i = 0; i < count; i++) list[i] = out[i];
}
