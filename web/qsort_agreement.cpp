// Built for the browser and run in node: qsort keeps entries of equal key in the order they came,
// as glibc's does, so that faces of equal depth are drawn in the same order as natively. The C
// library of the browser build (musl) sorts by smoothsort, which does not; the build puts a
// stable merge sort in its place (platform/qsort_stable.cpp).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Shaped as the draw list's entries: a key and, standing in for the face's address, where the
// entry was before the sort.
struct entry {
    int32_t distance;
    int32_t position;
};

// Farthest first, as sortfn orders the draw list.
int by_distance(const void *p1, const void *p2) {
    const entry *a = static_cast<const entry *>(p1);
    const entry *b = static_cast<const entry *>(p2);
    if (a->distance > b->distance) return -1;
    if (a->distance < b->distance) return 1;
    return 0;
}

uint32_t state = 12345;
uint32_t next_random() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

}  // namespace

int main() {
    int unstable = 0, runs = 0;
    for (int n : {2, 3, 5, 16, 100, 1000, 5416}) {
        for (int keys : {1, 2, 7, 50}) {
            std::vector<entry> list(n);
            for (int i = 0; i < n; i++) list[i] = {static_cast<int32_t>(next_random() % keys), i};
            std::qsort(list.data(), list.size(), sizeof(entry), by_distance);
            runs++;
            for (int i = 1; i < n; i++) {
                const entry &a = list[i - 1], &b = list[i];
                if (a.distance < b.distance || (a.distance == b.distance && a.position > b.position)) {
                    std::printf(
                        "%d entries, %d keys: entry %d (key %d, was at %d) before entry %d (key %d, was at %d)\n", n,
                        keys, i - 1, a.distance, a.position, i, b.distance, b.position);
                    unstable++;
                    break;
                }
            }
        }
    }
    std::printf("qsort: %d of %d sorts out of the stable order\n", unstable, runs);
    return unstable == 0 ? 0 : 1;
}
