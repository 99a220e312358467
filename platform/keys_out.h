// TESK_KEYS_OUT: the key each frame took, kept in a file in the form TESK_KEYS reads, so that
// TESK_KEYS="$(cat FILE)" replays the run frame for frame. Internal to platform/.
#pragma once

// As a display opens: reads TESK_KEYS_OUT and, when it names a file, creates the file's hidden
// partial beside it at once, so that a place that cannot be written is said on standard error
// before the run, not after it. The run goes on either way.
void keys_out_start();

// At each frame's key poll while the display is open: the code taken (0 to 255), or -1 when no
// key waited.
void keys_out_key(int code);

// As the display closes: writes the keys to the partial and renames it over the file (a link
// there is replaced, never written through). A failure is said on standard error, naming the
// file and the cause, and no partial stays.
void keys_out_stop();

// True when keys were to be kept and were not; it then says so again on standard error, with the
// cause. Asked at the very end, after the report.
bool keys_out_report_loss();

// The character a key is kept as: the code's own byte, or "." for no key and for a code no
// environment variable's text can hold (0). Either way the frame loop does the same with it.
char kept_key(int code);
