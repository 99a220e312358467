// The capture's one question in the browser, where the page keeps the frames and nothing is
// written to files.
#include "capture.h"
#include "capture_stream.h"

// No file, so no frame lost on the way to one.
bool capture_report_losses() { return false; }
bool stream_report_losses() { return false; }
bool stream_ended_run() { return false; }
