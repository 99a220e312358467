// Standard error kept in a file in memory while the picture is up, and written out after it.
#include "held_messages.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Where standard error goes while held, and standard error itself meanwhile; both kept open
// from the first hold on, above descriptor 2 whatever was closed at the start.
int kept_fd = -1;
int error_fd = -1;
volatile sig_atomic_t holding = 0;

int above_standard_streams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

}  // namespace

bool hold_messages(int terminal_fd) {
    if (holding) return true;
    struct stat error_stat, terminal_stat;
    if (fstat(STDERR_FILENO, &error_stat) != 0 || fstat(terminal_fd, &terminal_stat) != 0 ||
        !S_ISCHR(error_stat.st_mode) || error_stat.st_rdev != terminal_stat.st_rdev)
        return false;
    if (kept_fd < 0) kept_fd = above_standard_streams(memfd_create("tesk-messages", MFD_CLOEXEC));
    if (error_fd < 0) error_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (kept_fd < 0 || error_fd < 0) return false;
    std::fflush(stderr);
    if (ftruncate(kept_fd, 0) != 0 || lseek(kept_fd, 0, SEEK_SET) != 0 || dup2(kept_fd, STDERR_FILENO) < 0)
        return false;
    holding = 1;
    return true;
}

void release_messages(bool (*write)(const char *bytes, size_t n)) {
    if (!holding) return;
    // Given back first: what is said from here on goes straight out, and a signal meanwhile
    // finds nothing held, so that nothing is said twice.
    holding = 0;
    dup2(error_fd, STDERR_FILENO);
    static char kept[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(kept_fd, kept, sizeof kept, at);
        if (n <= 0 || !write(kept, static_cast<size_t>(n))) break;
        at += n;
    }
    if (ftruncate(kept_fd, 0) == 0) lseek(kept_fd, 0, SEEK_SET);
}
