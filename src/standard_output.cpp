// Standard output held open and checked: a full disk, a closed descriptor or a pipe with no
// reader is reported, never a silent success.
#include "port/standard_output.h"

#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Standard output was closed when the program started.
bool output_closed = false;
bool loss_said = false;

}  // namespace

void hold_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", O_RDONLY);
        if (held < 0) continue;
        if (held != fd) {
            dup2(held, fd);
            close(held);
        }
        if (fd == STDOUT_FILENO) output_closed = true;
    }
}

int standard_output_status(int status) {
    errno = 0;
    bool failed = std::fflush(stdout) != 0;
    int why = errno;
    if (!failed && !std::ferror(stdout)) return status;
    if (!loss_said) {
        loss_said = true;
        const char *reason = output_closed ? "it is closed" : why != 0 ? std::strerror(why) : "a write failed";
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program_invocation_short_name, reason);
    }
    return output_lost_status;
}
