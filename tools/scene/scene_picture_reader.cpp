// The native image reader: the decoder in the readers' child process (scene_reader.cpp), like
// assimp for meshes.
#include <cstdint>

#include "scene_picture.h"
#include "scene_reader.h"

namespace {

// A result is the width and height (32 bits each) and the pixels, three bytes each.
void decode_in_child(const std::string &bytes, int fd) {
    rgb8_image image;
    std::string why;
    if (!decode_image(bytes, max_image_pixels, image, why)) return send_failure(fd, why);
    int32_t size[2] = {image.width, image.height};
    if (begin_result(fd) && send(fd, size, sizeof size)) send(fd, image.rgb.data(), image.rgb.size());
}

// The size is held against the limit before anything is allocated.
bool take_pixels(reader_input &in, rgb8_image &out, std::string &why) {
    int32_t size[2] = {};
    if (!in.read(size, sizeof size)) return false;
    if (size[0] <= 0 || size[1] <= 0 || static_cast<long long>(size[0]) * size[1] > max_image_pixels) {
        why = "the reader sent back an image of a size it may not";
        return false;
    }
    out.width = size[0];
    out.height = size[1];
    out.rgb.resize(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]) * 3);
    return in.read(out.rgb.data(), out.rgb.size());
}

}  // namespace

bool read_image(const std::string &bytes, const import_limits &limits, rgb8_image &out, std::string &why) {
    bool got = read_in_child(
        limits, bytes.size(), [&](int fd) { decode_in_child(bytes, fd); },
        [&](reader_input &in, std::string &reason) { return take_pixels(in, out, reason); }, why);
    if (got) return true;
    out = {};
    // The decoder's own reasons say what the file is; how the reader itself ended, it cannot.
    if (why.rfind("the reader", 0) == 0) why = "cannot be read: " + why;
    return false;
}
