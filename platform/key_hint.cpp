// The keys a newcomer needs first, and where they are said.
#include "key_hint.h"

#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <cstdio>

const char key_hint[] = "f g h spin it, k ; o l turn the lamp, a ends";

void say_key_hint() {
    if (isatty(STDERR_FILENO)) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, key_hint);
}
