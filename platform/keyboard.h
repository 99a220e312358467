// The console keyboard: polling and reading one character code.
#pragma once

// Non-zero when a key is waiting; never blocks.
int kbhit(void);

// One character code, without echo. Blocks for a key while the display is open and none is
// waiting; after closegraph it reads one key from a terminal in raw mode, and returns at once
// (with 0) when standard input is not a terminal.
int getch(void);
