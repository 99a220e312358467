// The test's GIF reader, on giflib's decoder.
#include "gif_reading.h"

#include <gif_lib.h>

#include <cstring>

namespace {

// Decodes a GIF into full pictures by drawing its images in order on one canvas of palette indices
// and copying that canvas after each. Colour maps pass through palette_of, which turns 8-bit
// channels back into 6-bit ones and refuses any map that would lose something. The canvas carries
// the picture's current palette from one image to the next. On failure, why is set and the images
// decoded so far stay in out.
bool palette_of(const ColorMapObject *map, std::array<unsigned char, 768> &palette, std::string &why) {
    if (!map || map->ColorCount != 256) {
        why = "a colour map of other than 256 entries";
        return false;
    }
    for (int i = 0; i < 256; i++) {
        const GifColorType &c = map->Colors[i];
        const unsigned char rgb[3] = {c.Red, c.Green, c.Blue};
        for (int k = 0; k < 3; k++) {
            unsigned char six = rgb[k] >> 2;
            // Widening repeats the top two bits at the bottom: 32 becomes 128 | 2 = 130. So 130
            // passes and gives 32, while 128 also shifts down to 32 but is refused.
            if (static_cast<unsigned char>(six << 2 | six >> 4) != rgb[k]) {
                why = "a colour that is not a widened 6-bit one";
                return false;
            }
            palette[3 * i + k] = six;
        }
    }
    return true;
}

}  // namespace

bool decode_gif(const std::string &path, decoded_gif &out, std::string &why) {
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        why = path + ": " + GifErrorString(error);
        return false;
    }
    bool ok = DGifSlurp(gif) == GIF_OK;
    if (!ok) why = path + ": " + GifErrorString(gif->Error);
    frame canvas;
    canvas.width = gif->SWidth;
    canvas.height = gif->SHeight;
    canvas.pixels.assign(static_cast<size_t>(canvas.width) * canvas.height, 0);
    std::array<unsigned char, 768> global{};
    if (ok && gif->SColorMap) ok = palette_of(gif->SColorMap, global, why);
    for (int i = 0; ok && i < gif->ImageCount; i++) {
        const SavedImage &image = gif->SavedImages[i];
        const GifImageDesc &d = image.ImageDesc;
        if (i == 0)
            for (int e = 0; e < image.ExtensionBlockCount; e++) {
                const ExtensionBlock &b = image.ExtensionBlocks[e];
                if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                    std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < image.ExtensionBlockCount) {
                    const ExtensionBlock &loop = image.ExtensionBlocks[e + 1];
                    // The block after the name holds the sub-block id 1 and a 16-bit repeat count,
                    // where 0 means without end.
                    out.loops = loop.ByteCount == 3 && loop.Bytes[0] == 1 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
                }
            }
        shown_image shown;
        shown.x = d.Left;
        shown.y = d.Top;
        shown.w = d.Width;
        shown.h = d.Height;
        shown.own_palette = d.ColorMap != nullptr;
        // This keeps the row copies below inside canvas.pixels.
        if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > canvas.width || d.Top + d.Height > canvas.height) {
            why = "an image outside the picture";
            ok = false;
            break;
        }
        // Pixels outside a partial image keep their colours, which are still the indices of the
        // picture only when its palette stays the same.
        std::array<unsigned char, 768> palette = global;
        // The assignment to ok makes the function return false after the break.
        if (d.ColorMap && !(ok = palette_of(d.ColorMap, palette, why))) break;
        bool whole = d.Width == canvas.width && d.Height == canvas.height;
        // canvas.palette is still the previous image's here; the first image has none before it to
        // clash with.
        if (!whole && i > 0 && palette != canvas.palette) {
            why = "a partial image with another palette than the picture's";
            ok = false;
            break;
        }
        canvas.palette = palette;
        for (int y = 0; y < d.Height; y++)
            std::memcpy(&canvas.pixels[static_cast<size_t>(d.Top + y) * canvas.width + d.Left],
                        image.RasterBits + static_cast<size_t>(y) * d.Width, static_cast<size_t>(d.Width));
        GraphicsControlBlock control{};
        // Without a graphics control block the delay stays 0.
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) shown.delay = control.DelayTime;
        shown.picture = canvas;
        out.images.push_back(std::move(shown));
    }
    // Failures in the loop break instead of returning, so the file is closed on those paths too.
    DGifCloseFile(gif, &error);
    return ok;
}
