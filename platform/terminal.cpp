// Raw-mode key reading from the terminal. The terminal's own mode is restored when the
// process ends, however it ends through exit.
#include "terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The mode the terminal had before we first switched it, restored at exit.
termios saved_mode;
bool raw_active = false;

void restore_terminal() {
    if (raw_active) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        raw_active = false;
    }
}

void enter_raw() {
    if (raw_active) return;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    termios raw = saved_mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    static bool registered = false;
    if (!registered) {
        std::atexit(restore_terminal);
        registered = true;
    }
    raw_active = true;
}

bool read_one(int timeout_ms, int &code) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    unsigned char c;
    if (read(STDIN_FILENO, &c, 1) != 1) return false;
    code = c;
    return true;
}

}  // namespace

bool terminal_present() { return isatty(STDIN_FILENO) != 0; }

bool terminal_poll_key(int &code) {
    if (!terminal_present()) return false;
    enter_raw();
    bool got = read_one(0, code);
    return got;
}

int terminal_wait_key() {
    if (!terminal_present()) return 0;
    enter_raw();
    int code = 0;
    read_one(-1, code);
    restore_terminal();
    return code;
}
