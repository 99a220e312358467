// TESK_CAPTURE: every frame shown, written as a numbered indexed PNG. Internal to platform/.
#pragma once

#include <string>

// Captures into folder from now on, numbering from 000001.png; the folder and its parents are
// created when missing. An empty folder name captures nothing. A folder that cannot be made is
// reported on standard error and nothing is captured.
void capture_start(const std::string &folder);

// Writes the next numbered file from frame (320 x 200 palette indices) and palette6 (the DAC).
// The first file that cannot be written is reported on standard error, naming it, and ends the
// capture.
void capture_frame(const unsigned char *frame, const unsigned char *palette6);
