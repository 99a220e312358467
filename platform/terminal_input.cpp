// Raw-mode key reading from the terminal. Whatever ends the process (a return from main, exit,
// a signal that kills or stops it) finds the terminal in the mode it had before.
#include "terminal_input.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace {

// The mode the terminal had before we switched it; written once, before raw_active is set, so a
// signal handler may read it.
termios saved_mode;
termios raw_mode;
volatile sig_atomic_t raw_active = 0;

// The signals after which the terminal must be given back, and what they did before us.
// SIGPIPE: a report sent into a pipe whose reader has gone (`| true`) ends the process by it.
constexpr int restored_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT};
struct sigaction previous_actions[std::size(restored_signals)];
bool handlers_installed = false;

// False while standard input is our controlling terminal and another process group has it in
// the foreground: we are a background job, and reading the terminal or changing its mode would
// stop us (SIGTTIN, SIGTTOU). A terminal that is not our controlling one (tcgetpgrp fails) or
// that has no foreground group does neither. Async-signal-safe.
bool in_foreground() {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground <= 0 || foreground == getpgrp();
}

// The user's mode comes back even from the background: with SIGTTOU blocked the change is made
// instead of stopping us. Async-signal-safe.
void restore_terminal() {
    if (raw_active) {
        sigset_t ttou, before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        raw_active = 0;
    }
}

}  // namespace

void catch_signals(std::span<const int> signals, struct sigaction *previous, void (*handler)(int)) {
    for (size_t i = 0; i < signals.size(); i++) {
        sigaction(signals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN) continue;  // ignored before us: stays so
        struct sigaction ours {};
        ours.sa_handler = handler;
        sigemptyset(&ours.sa_mask);
        sigaction(signals[i], &ours, nullptr);
    }
}

void pass_signal_on(int signal, const struct sigaction &previous) {
    struct sigaction ours;
    sigaction(signal, &previous, &ours);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // the signal acts here: it ends or stops us
    sigaction(signal, &ours, nullptr);
}

namespace {

// Gives the terminal back, then lets the signal do what it did before us. A process that was
// only stopped takes raw mode again when it continues. Only async-signal-safe calls here.
void on_signal(int signal) {
    int saved_errno = errno;
    if (signal == SIGCONT) {
        if (raw_active && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
        errno = saved_errno;
        return;
    }
    bool was_raw = raw_active;
    restore_terminal();
    for (size_t i = 0; i < std::size(restored_signals); i++) {
        if (restored_signals[i] != signal) continue;
        pass_signal_on(signal, previous_actions[i]);
    }
    // Continued in the background (bg), the terminal is left to the foreground.
    if (was_raw && in_foreground() && tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) == 0) raw_active = 1;
    errno = saved_errno;
}

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    std::atexit(restore_terminal);
    catch_signals(restored_signals, previous_actions, on_signal);
}

void enter_raw() {
    if (raw_active) return;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    raw_mode = saved_mode;
    // No line editing and no echo; Enter gives 13 as on the old console; Ctrl+C still interrupts.
    // Ctrl+S and Ctrl+Q are keys, not flow control: a stopped output would hold the picture's
    // writes, and the run with them.
    raw_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw_mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    install_handlers();
    // Marked before the change, so that a signal at any moment after it gives the mode back (one
    // before it only sets the mode the terminal has).
    raw_active = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) != 0) raw_active = 0;
}

// One byte from the terminal, waiting up to timeout_ms (-1: for ever): 1 when one came, 0 when
// none did (or a signal came first), -1 when the terminal is gone.
int read_one(int timeout_ms, int &code) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) {
        code = c;
        return 1;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN) ? 0 : -1;
}

}  // namespace

bool terminal_present() { return isatty(STDIN_FILENO) != 0 && in_foreground(); }

bool terminal_poll_key(int &code) {
    if (!terminal_present()) return false;
    enter_raw();
    return read_one(0, code) == 1;
}

int terminal_wait_key() {
    if (!terminal_present()) return 0;
    enter_raw();
    int code = 0;
    // A job sent to the background while it waits (its poll interrupted by SIGCONT) waits no more.
    int got = 0;
    while (got == 0 && in_foreground()) got = read_one(-1, code);
    restore_terminal();
    return code;
}

void terminal_take_keys() {
    if (terminal_present()) enter_raw();
}

void terminal_give_keys_back() { restore_terminal(); }
