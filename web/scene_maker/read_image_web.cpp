// The page's image decoder under load_image: the same decoder as the native tool's, run in the
// page's worker, which bounds the time it may take (it ends the worker); a WebAssembly module
// cannot start a process of its own.
#include "scene_picture.h"

bool read_image(const std::string &bytes, const import_limits &, rgb8_image &out, std::string &why) {
    return decode_image(bytes, max_image_pixels, out, why);
}
