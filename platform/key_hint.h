// The one line that tells a newcomer which keys start the object, said where a user looks first:
// standard error when it is a terminal, and the window's title until the first key. Never on
// standard output, whose text is the old programs', and never in the frame.
#pragma once

// "f g h spin it, k ; o l turn the lamp, a ends"
extern const char key_hint[];

// The hint on standard error, "PROGRAM: ...", when standard error is a terminal; nothing when it
// is a file or a pipe, which a script reads.
void say_key_hint();
