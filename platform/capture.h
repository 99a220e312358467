// TESK_CAPTURE: every frame shown, written as a numbered indexed PNG. Internal to platform/.
#pragma once

#include <string>

// Captures into folder from now on, numbering from 000001.png; the folder and its parents are
// created when missing. An empty folder name captures nothing. A folder that cannot be made,
// that another run is capturing into, or where something that is no lock has the lock's name
// (a file of the user's, a link: left as it is), is reported on standard error and nothing is
// captured: every frame shown is then lost. The lock of a run that ended without removing it
// holds nothing back. A signal that ends the process leaves no file of the capture behind but
// the whole frames.
void capture_start(const std::string &folder);

// Ends the capture: lets go of the folder's lock (its hidden file .tesk-capture.lock, held from
// capture_start on so that a second run into the folder is refused) and removes it.
void capture_stop();

// Writes the next numbered file from frame (320 x 200 palette indices) and palette6 (the DAC).
// The first file that cannot be written is reported on standard error, naming it, and ends the
// capture; that frame and every later one are lost.
void capture_frame(const unsigned char *frame, const unsigned char *palette6);

// True when frames shown since capture_start were not captured; it then says on standard error
// how many of how many, and from which file on.
bool capture_report_losses();

// Writes one capture file at path: under a new name of its own in the same folder first, then
// renamed to path, so that a link at path is replaced, never written through, and a file that
// cannot be written whole (a full disk) never appears. False, with why naming the file, when it
// could not be written; nothing is left behind then.
bool write_capture_file(const std::string &path, const unsigned char *frame, const unsigned char *palette6,
                        std::string &why);
