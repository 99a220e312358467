// The graphics library subset: the driver table, initgraph and its result, the palette.
#include "graphics.h"

#include <strings.h>

#include <string>
#include <vector>

#include "capture.h"
#include "capture_stream.h"
#include "keys_in.h"
#include "keys_out.h"
#include "screen.h"

namespace {

// installuserdriver numbers its drivers from here, after the library's own.
constexpr int first_user_driver = 10;
// Driver numbers therefore run from 10 to 19.
constexpr size_t max_user_drivers = 10;

// The names registered so far, in order: driver first_user_driver + i is user_drivers[i].
std::vector<std::string> user_drivers;

// Written by initgraph alone. Reading it through graphresult does not reset it, and closegraph
// leaves it as it was.
int last_result = grNoInitGraph;

}  // namespace

// Names are only ever appended, so a number stays good for the whole run: the first name gets 10,
// the next new one 11, and the first again, in other letter case, 10. Failures are negative, so
// they cannot be taken for a driver number.
int installuserdriver(const char *name, int (*)(void)) {
    if (!name) return grInvalidDriver;
    for (size_t i = 0; i < user_drivers.size(); i++)
        if (strcasecmp(user_drivers[i].c_str(), name) == 0) return first_user_driver + static_cast<int>(i);
    // Tested after the search, so a name already registered still gets its number when the table
    // is full.
    if (user_drivers.size() == max_user_drivers) return grError;
    user_drivers.push_back(name);
    return first_user_driver + static_cast<int>(user_drivers.size() - 1);
}

// With a display already open this succeeds without looking at its arguments. Otherwise the driver
// is checked before the mode, and a refused call returns before screen_open.
void initgraph(int *graphdriver, int *graphmode, const char *) {
    if (screen_display()) {
        last_result = grOk;
        return;
    }
    // A null pointer becomes -1 and fails the range check below; 10 becomes index 0, and an error
    // code passed on, such as -11, becomes -21 and is refused too.
    int index = graphdriver ? *graphdriver - first_user_driver : -1;
    if (index < 0 || index >= static_cast<int>(user_drivers.size())) {
        last_result = grInvalidDriver;
        return;
    }
    if (strcasecmp(user_drivers[index].c_str(), "svga256") != 0) {
        last_result = grFileNotFound;
        return;
    }
    if (!graphmode || *graphmode != 0) {
        last_result = grInvalidMode;
        return;
    }
    last_result = screen_open();
}

int graphresult(void) { return last_result; }

const char *grapherrormsg(int errorcode) {
    switch (errorcode) {
    case grOk: return "no error";
    case grNoInitGraph: return "the graphics mode is not open";
    // Over SSH there is often a terminal but no display: say that it can draw there.
    case grNotDetected:
        return "no display to open (TESK_VIDEO=terminal draws in this terminal, TESK_VIDEO=headless runs without one)";
    case grFileNotFound: return "no such driver here";
    case grInvalidDriver: return "not a driver that was installed";
    case grNoLoadMem: return "too little memory to load the driver";
    case grNoScanMem: return "too little memory for a scan fill";
    case grNoFloodMem: return "too little memory for a flood fill";
    case grFontNotFound: return "no such font file here";
    case grNoFontMem: return "too little memory to load the font";
    case grInvalidMode: return "the driver has no such mode";
    case grError: return "graphics error";
    case grIOerror: return "graphics input or output failed";
    case grInvalidFont: return "not a font file";
    case grInvalidFontNum: return "no font of that number";
    case grInvalidVersion: return "the driver is of another version";
    // Codes the enum leaves out, such as -15 to -17, end here, so the result is never null.
    default: return "unknown graphics error";
    }
}

int getmaxx(void) { return frame_width - 1; }
int getmaxy(void) { return frame_height - 1; }

void setrgbpalette(int colornum, int red, int green, int blue) {
    if (colornum < 0 || colornum >= dac_entries) return;
    // Three bytes an entry: entry 5 fills bytes 15 to 17. The mask wraps rather than clamps, so 64
    // is stored as 0.
    dac[3 * colornum] = static_cast<unsigned char>(red & 63);
    dac[3 * colornum + 1] = static_cast<unsigned char>(green & 63);
    dac[3 * colornum + 2] = static_cast<unsigned char>(blue & 63);
}

void closegraph(void) { screen_close(); }

// Belongs after closegraph, whose last frame can itself be lost and must be counted.
int graphics_exit_status(void) {
    // Each is asked, so that each says what it lost.
    const bool folder_lost = capture_report_losses();
    const bool stream_lost = stream_report_losses();
    const bool keys_lost = keys_out_report_loss();
    const bool keys_unread = keys_in_report_failure();
    return folder_lost || stream_lost || keys_lost || keys_unread ? graphics_lost_status : 0;
}
