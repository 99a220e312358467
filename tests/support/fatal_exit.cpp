// Redirection of stdout for the fatal-error death tests.
#include "fatal_exit.h"

#include <unistd.h>

#include <cstdio>

namespace tesk_test {

void send_stdout_to_stderr() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace tesk_test
