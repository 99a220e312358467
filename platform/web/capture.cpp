// The capture's one question in the browser, where the page keeps the frames and nothing is
// written to files; and no descriptor to read keys from, the page typing them.
#include "capture.h"
#include "capture_stream.h"
#include "keys_in.h"

// No file, so no frame lost on the way to one.
bool capture_report_losses() { return false; }
bool stream_report_losses() { return false; }
bool stream_ended_run() { return false; }

bool keys_in_asked() { return false; }
key_from_pipe keys_in_take(int &) { return key_from_pipe::ended; }
bool keys_in_report_failure() { return false; }
