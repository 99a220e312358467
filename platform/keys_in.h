// TESK_KEYS_IN=fd:N: a frame's key read from an inherited descriptor, one byte a frame, so that
// another process (tesk-compare's window) types the same key into several programs on the same
// frame and keeps them in step. Internal to platform/.
#pragma once

// Whether TESK_KEYS_IN is set to the fd:N form (read once, at the first call). Any other value is
// said on standard error, once, and the keys come as they would without it.
bool keys_in_asked();

// What the descriptor gave for this frame.
enum class key_from_pipe { key, none, ended };

// Blocks until the descriptor gives this frame's byte: a key (code is its byte, 1 to 255), none
// (a NUL byte: no key this frame), or ended (the writer closed the pipe, or the descriptor
// cannot be read, said on standard error once). Only asked while the display is open.
key_from_pipe keys_in_take(int &code);

// True when the keys could not be read as asked (the descriptor refused or failed); it says so
// again on standard error. Asked at the very end, after the report.
bool keys_in_report_failure();
