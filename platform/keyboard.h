// The console keyboard: polling and reading one character code.
#pragma once

// Non-zero when a key is waiting; never blocks. In graphics mode the keys come from TESK_KEYS
// when it is set, otherwise from the display: the window's text input, or the terminal when
// headless. A closed window, and TESK_KEYS used up, make "a" wait. While a display is open each
// poll's key, or its absence, is kept for TESK_KEYS_OUT.
int kbhit(void);

// One character code (0 to 255), without echo; takes the key kbhit saw, if any. In graphics mode
// it waits for a key when none is waiting. After closegraph (and before initgraph) it takes the
// next TESK_KEYS character, or else reads one key from the terminal in raw mode when standard
// input is a terminal; when neither gives a key it returns 0 at once, so scripted runs never
// hang. The terminal's mode is restored afterwards, and at exit or a fatal signal.
int getch(void);

// Not of the old console: says on standard error that one more key ends the program, when the
// getch that follows will wait for a key typed on the terminal (no TESK_KEYS, no display open,
// a terminal of ours on standard input). Called once, after the report, before the last wait.
void announce_last_key(void);
