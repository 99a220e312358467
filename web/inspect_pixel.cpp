// For the page's pixel inspector: the pixel asked about, and the story of the frame on the screen,
// both the frame loop's (programs/inspect.cpp).
#include "program.h"

// From the next frame on, pixel (x, y); one off the screen stops the inspector.
extern "C" [[gnu::used]] void tesk_inspect(int x, int y) { request_inspection(x, y); }
// The story of the frame the last retrace showed, as "name=value" pairs; empty when none.
extern "C" [[gnu::used]] const char *tesk_inspected() { return shown_inspection(); }
