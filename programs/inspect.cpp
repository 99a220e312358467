// The pixel inspector: for one requested pixel, each frame's story of how its colour came about,
// told by the walk of the rule that drew it (raster/probe.h). Asked for by the page, or natively by
// TESK_INSPECT=X,Y, which writes every frame's story to standard error.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"
#include "probe.h"
#include "program.h"
#include "setting_text.h"
#include "spans.h"

namespace {

// Kept here between frames, not handed down the call: the page asks from outside the frame loop,
// whenever a pointer moves, and reads the story when the frame is shown.
int32_t requested_x = -1, requested_y = -1;
bool to_standard_error = false;
// The story of the frame just drawn, and of the one before it: the frame in video memory, which
// the next retrace shows.
std::string latest, shown;

// Whether (x, y) is one of the lamp cross's pixels, as draw_light sets them.
bool on_cross(vertex lamp, int32_t x, int32_t y) {
    to_2d(&lamp);
    const int32_t dx = x - lamp.drawx, dy = y - lamp.drawy;
    return (dx == 0 && dy >= -5 && dy <= 5) || (dy == 0 && dx >= -5 && dx <= 5);
}

void append(std::string &text, const char *format, auto... values) {
    char part[96];
    std::snprintf(part, sizeof part, format, values...);
    text += part;
}

std::string story_text(double frame, const program &p, const sort_face *draw_list, const face *faces,
                       const vertex &lamp) {
    const int32_t x = requested_x, y = requested_y;
    std::string text;
    append(text, "frame=%.0f x=%" PRId32 " y=%" PRId32, frame, x, y);
    // The cross is drawn over the faces when the lamp is behind the object's middle (z <= 0),
    // under them otherwise; row 0 and column 0 are never drawn on.
    const bool cross = on_cross(lamp, x, y);
    raster::pixel_story story;
    const int32_t entry = cross && lamp.z <= 0 ? -1 : raster::inspect_faces(p.row.rule, draw_list, lamp, x, y, story);
    if (entry >= 0) {
        append(text, " source=face face=%td", draw_list[entry].address - faces);
        for (int i = 0; i < story.count; i++) {
            const auto &v = story.values[i];
            if (v.whole)
                append(text, " %s=%.0f", v.name, v.number);
            else
                append(text, " %s=%.17g", v.name, v.number);
        }
    } else {
        append(text, " source=%s index=%d", cross ? "cross" : "background", screen2[y * raster::screen_width + x]);
    }
    return text;
}

}  // namespace

void request_inspection(int32_t x, int32_t y) {
    const bool on_screen = x >= 0 && x < raster::screen_width && y >= 0 && y < raster::screen_height;
    requested_x = on_screen ? x : -1;
    requested_y = on_screen ? y : -1;
    if (!on_screen) latest.clear(), shown.clear();
}

const char *shown_inspection() { return shown.c_str(); }

void read_inspect_setting() {
    const char *text = std::getenv("TESK_INSPECT");
    if (!text || !*text) return;
    int x = -1, y = -1, used = 0;
    // Digits and one comma only: sscanf alone would also take blanks and signs.
    const bool plain = std::strspn(text, "0123456789,") == std::strlen(text);
    if (!plain || std::sscanf(text, "%3d,%3d%n", &x, &y, &used) != 2 || text[used] != '\0' || x < 0 ||
        x >= raster::screen_width || y < 0 || y >= raster::screen_height) {
        std::fprintf(stderr, "TESK_INSPECT: %s is not a pixel X,Y with X from 0 to 319 and Y from 0 to 199\n",
                     quoted_setting(text).c_str());
        return;
    }
    request_inspection(x, y);
    to_standard_error = true;
}

void inspect_drawn_frame(double frame, const program &p, const sort_face *draw_list, const face *faces,
                         const vertex &lamp) {
    if (requested_x < 0) return;
    shown.swap(latest);
    latest = story_text(frame, p, draw_list, faces, lamp);
    if (to_standard_error) std::fprintf(stderr, "inspect %s\n", latest.c_str());
}
