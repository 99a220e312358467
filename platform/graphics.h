// The subset of the graphics library the programs call, over our display backends: the window,
// headless, the terminal and, in the browser build, the page's canvas.
#pragma once

// Results of graphresult, in the library's usual numbering.
enum graphics_result {
    grOk = 0,
    grNoInitGraph = -1,
    grNotDetected = -2,   // no display could be opened
    grFileNotFound = -3,  // a registered driver that we have no driver for
    grInvalidDriver = -4,
    grNoLoadMem = -5,
    grNoScanMem = -6,
    grNoFloodMem = -7,
    grFontNotFound = -8,
    grNoFontMem = -9,
    grInvalidMode = -10,
    grError = -11,
    grIOerror = -12,
    grInvalidFont = -13,
    grInvalidFontNum = -14,
    grInvalidVersion = -18,
};

// Called once at start-up, before initgraph. Registers a driver by name and returns the number
// initgraph knows it by; the same name gives the same number. "svga256" (in any letter case) is
// built in; any other name registers, but initgraph then finds no driver for it. Gives grError
// when ten names are registered already. detect is accepted and never called.
int installuserdriver(const char *name, int (*detect)(void));

// Called once, with a number from installuserdriver and mode 0 (320 x 200, 256 colours); both are
// read, not changed. pathtodriver is ignored: the driver is built in. Opens the display backend
// named by TESK_VIDEO ("window", the default, "headless" or "terminal"; in the browser build
// "web" alone) and the frame capture named by TESK_CAPTURE, clears video memory and the palette,
// and sets graphresult. A failure is explained
// on standard error; standard output is left to the program.
void initgraph(int *graphdriver, int *graphmode, const char *pathtodriver);

// The result of the last initgraph: grOk, or a negative code (grNoInitGraph before any).
int graphresult(void);

// A readable text for a graphresult code. Static text, never freed or changed.
const char *grapherrormsg(int errorcode);

// Largest pixel column and row of the mode: 319 and 199.
int getmaxx(void);
int getmaxy(void);

// Sets palette entry colornum (0 to 255) to the 6-bit DAC values red, green, blue (0 to 63);
// higher bits are dropped, an entry out of range is ignored. Like the DAC, the change shows on
// the next frame shown, whatever frame that is.
void setrgbpalette(int colornum, int red, int green, int blue);

// Called once at the end of graphics mode: shows (and captures) video memory as it stands one
// last time and closes the display. Keys are read from the terminal afterwards.
void closegraph(void);

// Not of the old library: the exit status of a run that went as it should, asked for at its
// very end. 0 when the platform kept everything it was asked to keep; otherwise
// graphics_lost_status, once standard error has said what was lost (frames that TESK_CAPTURE
// could not write, keys that TESK_KEYS_OUT could not keep or TESK_KEYS_IN could not read).
constexpr int graphics_lost_status = 2;
int graphics_exit_status(void);
