// TESK_KEYS_IN=fd:N: one byte a frame from an inherited descriptor, blocking.
#include "keys_in.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture_stream.h"
#include "setting_text.h"

namespace {

bool setting_read = false;
int keys_fd = -1;  // the descriptor read; -1 when not asked or once it failed
bool asked = false;
std::string failure;  // why the keys could not be read, when they could not

void fail(const std::string &why) {
    failure = why;
    std::fprintf(stderr, "TESK_KEYS_IN: %s; the run ends\n", why.c_str());
    keys_fd = -1;
}

void read_setting() {
    setting_read = true;
    const char *setting = std::getenv("TESK_KEYS_IN");
    if (!setting || !*setting) return;
    // The same fd:N form as TESK_CAPTURE's, and nothing else: a name would be a file read whole
    // in advance, which TESK_KEYS already is.
    std::optional<int> fd = stream_descriptor(setting);
    if (!fd) {
        std::fprintf(stderr,
                     "TESK_KEYS_IN: %s is not fd:N (N a descriptor open for reading); the keys come as without it\n",
                     quoted_setting(setting).c_str());
        return;
    }
    asked = true;
    if (*fd <= STDERR_FILENO) {
        fail("descriptor " + std::to_string(*fd) + " is one of the program's standard ones, not one for keys");
        return;
    }
    const int flags = fcntl(*fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) {
        fail("descriptor " + std::to_string(*fd) + " is not open for reading (" +
             (flags < 0 ? std::strerror(errno) : "it is open for writing only") + ")");
        return;
    }
    keys_fd = *fd;
}

}  // namespace

bool keys_in_asked() {
    if (!setting_read) read_setting();
    return asked;
}

key_from_pipe keys_in_take(int &code) {
    if (!keys_in_asked() || keys_fd < 0) return key_from_pipe::ended;
    unsigned char byte;
    for (;;) {
        const ssize_t n = read(keys_fd, &byte, 1);
        if (n == 1) break;
        if (n == 0) {
            keys_fd = -1;  // the writer is done: the keys are used up, as TESK_KEYS's may be
            return key_from_pipe::ended;
        }
        if (errno == EINTR) continue;
        fail("descriptor " + std::to_string(keys_fd) + " cannot be read (" + std::strerror(errno) + ")");
        return key_from_pipe::ended;
    }
    if (byte == 0) return key_from_pipe::none;
    code = byte;
    return key_from_pipe::key;
}

bool keys_in_report_failure() {
    if (failure.empty()) return false;
    std::fprintf(stderr, "TESK_KEYS_IN: the keys were not read: %s\n", failure.c_str());
    return true;
}
