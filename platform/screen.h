// The screen as the VGA held it, shared inside platform/: video memory, the DAC, the display
// backend that shows them and the frame consumers (backends.h) attached to it. Every frame shown
// passes through here, so the consumers see exactly the frames the display shows.
#pragma once

#include "backend.h"
#include "dac.h"

// The graphics window at segment 0xA000; its first frame_bytes are the frame.
extern unsigned char video_memory[65536];

// The palette as setrgbpalette left it.
extern unsigned char dac[dac_bytes];

// Opens the display backend named by TESK_VIDEO (the first of display_backends when it is not
// set), attaches the frame consumers that start, and clears video memory and the DAC. Returns
// grOk or the graphresult code of the failure, which it explains on standard error.
int screen_open();

// Shows video memory one last time (a frame, when any retrace came before), stops the attached
// consumers and closes the display. Nothing happens when no display is open.
void screen_close();

// The open display backend, or null in text mode.
display_backend *screen_display();

// One read of the retrace bit of the status register. The reads alternate: one that finds no
// retrace in progress waits for the next (at once in text mode), shows video memory as it begins
// and reports it (true); the read after it reports the retrace over (false). A new graphics
// mode starts outside a retrace.
bool screen_read_retrace();
