// The browser build's page as the consumer of every frame shown, beside its canvas, the display
// (open_web_backend in backend.h). Internal to platform/.
#pragma once

// Hands the page every frame shown, as the capture would write it; the page keeps what it needs.
bool page_frames_start();
void page_frame(const unsigned char *frame, const unsigned char *palette6);
