// The browser build's page: its canvas as the display, and the page as the consumer of every
// frame shown. Internal to platform/.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

// The page's canvas. It always opens.
std::unique_ptr<display_backend> open_web_backend(std::string &why);

// Hands the page every frame shown, as the capture would write it; the page keeps what it needs.
bool page_frames_start();
void page_frame(const unsigned char *frame, const unsigned char *palette6);
