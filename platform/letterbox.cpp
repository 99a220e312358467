// The letterbox: the frame's rectangle in an output, with no product that overflows.
#include "letterbox.h"

#include <algorithm>

rectangle letterbox(int w, int h, int aspect_w, int aspect_h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    int fw = w, fh = static_cast<int>(static_cast<long long>(w) * aspect_h / aspect_w);
    if (fh > h) {
        fh = h;
        fw = static_cast<int>(static_cast<long long>(h) * aspect_w / aspect_h);
    }
    fw = std::max(fw, 1);
    fh = std::max(fh, 1);
    return {(w - fw) / 2, (h - fh) / 2, fw, fh};
}
