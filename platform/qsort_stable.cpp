// The browser build's qsort: a stable merge sort, as glibc's qsort is for the draw list. The
// C library there (musl) sorts by smoothsort, which leaves faces of equal depth in another order
// and so draws overlapping triangles in another order than every native build. A stable sort's
// result is the one order that keeps equal keys as they came, so this gives glibc's exactly.
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using compare_function = int (*)(const void *, const void *);

// Sorts the n elements of size bytes at base, using scratch (room for n elements).
void merge_sort(unsigned char *base, size_t n, size_t size, compare_function compare, unsigned char *scratch) {
    if (n <= 1) return;
    size_t n1 = n / 2, n2 = n - n1;
    unsigned char *b1 = base, *b2 = base + n1 * size;
    merge_sort(b1, n1, size, compare, scratch);
    merge_sort(b2, n2, size, compare, scratch);
    unsigned char *out = scratch;
    while (n1 > 0 && n2 > 0) {
        // The left run first on a tie: that is what keeps the sort stable.
        if (compare(b1, b2) <= 0) {
            std::memcpy(out, b1, size);
            b1 += size;
            n1--;
        } else {
            std::memcpy(out, b2, size);
            b2 += size;
            n2--;
        }
        out += size;
    }
    if (n1 > 0) std::memcpy(out, b1, n1 * size);
    // What is left of the right run is in place already.
    std::memcpy(base, scratch, (n - n2) * size);
}

}  // namespace

extern "C" void qsort(void *base, size_t nel, size_t width, compare_function compare) {
    // Kept from call to call, so the frame loop's sort allocates only while the draw list grows.
    static std::vector<unsigned char> scratch;
    if (nel <= 1 || width == 0) return;
    if (scratch.size() < nel * width) scratch.resize(nel * width);
    merge_sort(static_cast<unsigned char *>(base), nel, width, compare, scratch.data());
}
