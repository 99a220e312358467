// The subset of the graphics library the programs call, over our display backends.
#pragma once

// Error codes of graphresult, in the library's usual numbering.
enum graphics_result {
    grOk = 0,
    grNoInitGraph = -1,
    grNotDetected = -2,      // no display could be opened
    grFileNotFound = -3,
    grInvalidDriver = -4,
    grNoLoadMem = -5,
    grInvalidMode = -10,
};

// Registers a driver by name and returns its number; "svga256" is built in, any other
// name gives grInvalidDriver. detect is accepted for the old signature and not called.
int installuserdriver(const char *name, int (*detect)(void));

// Opens the backend named by TESK_VIDEO for the driver and mode given (mode 0: 320 x 200,
// 256 colours). pathtodriver is ignored: the driver is built in. Sets graphresult.
void initgraph(int *graphdriver, int *graphmode, const char *pathtodriver);

// The result of the last initgraph: grOk or a negative code.
int graphresult(void);

// A readable text for a graphresult code; the text is static, never freed.
const char *grapherrormsg(int errorcode);

// Largest pixel column and row of the mode: 319 and 199.
int getmaxx(void);
int getmaxy(void);

// Sets palette entry colornum (0 to 255) to the 6-bit DAC values red, green, blue (0 to 63);
// higher bits are ignored. The entry shows its colour from the next frame shown.
void setrgbpalette(int colornum, int red, int green, int blue);

// Shows video memory as it stands one last time and closes the display.
void closegraph(void);
