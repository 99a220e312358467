// The terminal on standard input, in raw mode, for keys outside the window: the keyboard's outside
// graphics mode, the headless and the terminal backends'. Internal to platform/.
#pragma once

#include <signal.h>

#include <span>

// True when standard input is a terminal that we may use: not while we are a background job of
// it, whose reading or mode change would stop the process. Such a job has no terminal.
bool terminal_present();

// One key if one waits, without blocking; false otherwise or without a terminal. Leaves the
// terminal in raw mode (no line editing, no echo) until terminal_wait_key or the end of the
// process.
bool terminal_poll_key(int &code);

// Waits for one key from the terminal in raw mode and restores the terminal's mode; returns 0 at
// once when standard input is not a terminal.
int terminal_wait_key();

// Puts the terminal in raw mode now, before any key is read, so that keys typed early are not
// echoed over a display drawn in the terminal; nothing without a terminal.
void terminal_take_keys();

// Gives the terminal its own mode back now, if we changed it: as a display closes, so that what
// follows (the report, an error) is written to a terminal in its normal mode. The next key read
// takes raw mode again.
void terminal_give_keys_back();

// Makes handler the action of each of signals that is not ignored, keeping in previous[i] what
// signals[i] did before (previous holds as many entries as signals).
void catch_signals(std::span<const int> signals, struct sigaction *previous, void (*handler)(int));

// From a signal handler: lets signal do what previous (the action our handler replaced) does,
// at once (end the process, stop it), then puts our handler back. Async-signal-safe.
void pass_signal_on(int signal, const struct sigaction &previous);
