// The GIF encoder of tesk-record and tesk-compare, on giflib.
#include "record_gif.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

GifFileType *as_gif(void *p) { return static_cast<GifFileType *>(p); }

// GifErrorString returns null for a code it doesn't know, hence the fallback text.
std::string gif_error(const std::string &name, int code) {
    const char *text = GifErrorString(code);
    return name + ": cannot write the GIF (" + (text ? text : "unknown error") + ")";
}

// Each 6-bit value gets its top two bits repeated at the bottom, so the range is filled: 63
// becomes 252 | 3 = 255, and 32 becomes 128 | 2 = 130. The caller owns the map returned and frees
// it.
ColorMapObject *colour_map(const std::array<unsigned char, 768> &palette6) {
    GifColorType colours[256];
    for (int i = 0; i < 256; i++) {
        auto widen = [](unsigned char c) { return static_cast<GifByteType>(c << 2 | c >> 4); };
        colours[i] = {widen(palette6[3 * i]), widen(palette6[3 * i + 1]), widen(palette6[3 * i + 2])};
    }
    return GifMakeMapObject(256, colours);
}

// The smallest rectangle holding every pixel in which a and b (of one size) differ; false when
// they differ nowhere.
bool changed_part(const frame &a, const frame &b, int &x, int &y, int &w, int &h) {
    // The bounds start inside out, so the first differing row sets them all; bottom still at -1
    // means no row differed.
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int row = 0; row < a.height; row++) {
        const unsigned char *p = &a.pixels[static_cast<size_t>(row) * a.width];
        const unsigned char *q = &b.pixels[static_cast<size_t>(row) * a.width];
        if (std::equal(p, p + a.width, q)) continue;
        top = std::min(top, row);
        bottom = row;
        // Neither scan needs a bounds check: the row is known to hold a differing pixel, which
        // stops both.
        int first = 0, last = a.width - 1;
        while (p[first] == q[first]) first++;
        while (p[last] == q[last]) last--;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0) return false;
    x = left;
    y = top;
    w = right - left + 1;
    h = bottom - top + 1;
    return true;
}

}  // namespace

// Adding rate / 2 rounds to nearest. At rate 35, frames 0 to 4 begin at 0, 3, 6, 9 and 11, so the
// delays are 3, 3, 3, 2, and frame 35 begins at exactly 100. rate must not be 0.
long centiseconds_at(long j, int rate) { return (j * 100 + rate / 2) / rate; }

// Once giflib has opened the descriptor, EGifCloseFile closes it too, so close is only for a GIF
// that never got that far. After finish both members are reset and nothing is left to do here.
gif_animation::~gif_animation() {
    if (gif_) {
        int error;
        EGifCloseFile(as_gif(gif_), &error);
    } else if (fd_ >= 0) {
        close(fd_);
    }
}

void gif_animation::start(int fd, const std::string &name, int rate) {
    fd_ = fd;
    name_ = name;
    rate_ = rate;
}

// Writing runs one picture behind, because a GIF stores the delay ahead of the image. For frames
// A, A, B, the arrival of B writes A with end 2, and B waits with start 2 until a different frame
// or finish.
bool gif_animation::add(const frame &f, std::string &why) {
    if (f.width < 1 || f.height < 1 || f.width > 65535 || f.height > 65535) {
        why = name_ + ": a GIF's frames are 1 to 65535 pixels a side";
        return false;
    }
    if (added_ == 0) {
        int error = 0;
        GifFileType *gif = EGifOpenFileHandle(fd_, &error);
        if (!gif) {
            why = gif_error(name_, error);
            return false;
        }
        gif_ = gif;
        // The version goes into the header, so it is set before the screen description; extension
        // blocks need GIF89a.
        EGifSetGifVersion(gif, true);
        ColorMapObject *map = colour_map(f.palette);
        int put = EGifPutScreenDesc(gif, f.width, f.height, 8, 0, map);
        GifFreeMapObject(map);
        // Played in a loop, for ever.
        static const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // Sub-block number 1, then the loop count in two bytes, where 0 means without end.
        static const GifByteType loop[] = {1, 0, 0};
        if (put == GIF_ERROR || EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof netscape, netscape) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
            why = gif_error(name_, gif->Error);
            return false;
        }
        global_ = f;
        pending_ = f;
        pending_start_ = 0;
        added_ = 1;
        return true;
    }
    if (f.width != global_.width || f.height != global_.height) {
        why = name_ + ": the frames are not all of one size";
        return false;
    }
    // The comparison covers the palette too, so a fade over unchanged indices still makes new
    // images.
    if (f == pending_) {
        added_++;
        return true;
    }
    // added_ is still the index of f here, which is also where the pending frame ends.
    if (!write_pending(added_, why)) return false;
    pending_ = f;
    pending_start_ = added_++;
    return true;
}

bool gif_animation::write_pending(long end, std::string &why) {
    GifFileType *gif = as_gif(gif_);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // the next image is drawn over this one
    control.UserInputFlag = false;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    control.DelayTime = static_cast<int>(centiseconds_at(end, rate_) - centiseconds_at(pending_start_, rate_));
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);

    // Over the image before with the same palette only the changed part is needed; a new palette
    // changes the colour of every pixel, so the whole frame goes in with it.
    int x = 0, y = 0, w = pending_.width, h = pending_.height;
    // If nothing differed, the rectangle would keep its whole-frame values.
    if (have_shown_ && shown_.palette == pending_.palette) changed_part(shown_, pending_, x, y, w, h);
    // Compared with the global palette, not the last one shown: without a local map a viewer falls
    // back to the global one.
    ColorMapObject *local = pending_.palette == global_.palette ? nullptr : colour_map(pending_.palette);
    // giflib keeps its copy of the last local colour map and, given none, forgets it without
    // freeing it: let it go here.
    if (!local && gif->Image.ColorMap) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    // The control block applies to the image that follows it, so it goes first.
    bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_ERROR &&
              EGifPutImageDesc(gif, x, y, w, h, false, local) != GIF_ERROR;
    if (local) GifFreeMapObject(local);
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (int row = y; ok && row < y + h; row++) {
        const unsigned char *source = &pending_.pixels[static_cast<size_t>(row) * pending_.width + x];
        // Copied because EGifPutLine takes a writable buffer, and pending_ must stay intact to
        // become shown_.
        std::copy(source, source + w, line.begin());
        ok = EGifPutLine(gif, line.data(), w) != GIF_ERROR;
    }
    if (!ok) {
        why = gif_error(name_, gif->Error);
        return false;
    }
    shown_ = pending_;
    have_shown_ = true;
    written_++;
    return true;
}

bool gif_animation::finish(std::string &why) {
    if (added_ == 0) {
        why = name_ + ": no frames to write";
        return false;
    }
    // The close is tried even if this write failed, and the first error is the one reported.
    bool ok = write_pending(added_, why);
    int error = 0;
    int closed = EGifCloseFile(as_gif(gif_), &error);
    gif_ = nullptr;
    fd_ = -1;
    if (ok && closed == GIF_ERROR) {
        why = gif_error(name_, error);
        ok = false;
    }
    return ok;
}
