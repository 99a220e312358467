// All of a buffer to a descriptor, a piece at a time if it must.
#include "write_fully.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

bool write_fully(int fd, const void *data, size_t size) {
    const unsigned char *at = static_cast<const unsigned char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, at, size);
        if (n > 0) {
            at += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Left non-blocking by whoever opened it: wait for room as a blocking write would.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
            return false;
        }
        if (n == 0) errno = EIO;
        return false;
    }
    return true;
}

bool write_fully_without_sigpipe(int fd, const void *data, size_t size) {
    sigset_t pipe_only, before, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    sigpending(&pending);
    const bool pending_before = sigismember(&pending, SIGPIPE) == 1;
    const bool ok = write_fully(fd, data, size);
    const int error = errno;
    if (!ok && error == EPIPE && !pending_before) {
        const timespec at_once{};
        sigtimedwait(&pipe_only, nullptr, &at_once);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return ok;
}
