// The screen as the VGA held it, shared inside platform/: video memory, the DAC and the display
// backend that shows them. Every frame shown passes through here, so the capture sees exactly
// the frames the display shows.
#pragma once

#include "backend.h"
#include "dac.h"

// The graphics window at segment 0xA000; its first frame_bytes are the frame.
extern unsigned char video_memory[65536];

// The palette as setrgbpalette left it.
extern unsigned char dac[dac_bytes];

// Opens the display backend named by TESK_VIDEO and the capture named by TESK_CAPTURE, and
// clears video memory and the DAC. Returns grOk or the graphresult code of the failure, which it
// explains on standard error.
int screen_open();

// Shows video memory one last time (a frame, when any retrace came before) and closes the
// display. Nothing happens when no display is open.
void screen_close();

// The open display backend, or null in text mode.
display_backend *screen_display();

// Waits for the next retrace and shows video memory as it begins; at once in text mode.
void screen_retrace();
