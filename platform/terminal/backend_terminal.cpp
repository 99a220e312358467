// The terminal backend: the frame in coloured half blocks, fitted to the terminal and following
// its size, only the cells that changed drawn again, in one write a frame, at the ticks of the
// 70 Hz timer; keys from the terminal in raw mode. The terminal gets its screen, cursor and
// colours back on every way out: closegraph, exit (a fatal error included), and the signals
// that end or stop the process, which act even while a write waits for a terminal that takes
// nothing (its output stopped, nobody reading it).
#include "backend_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#include "held_messages.h"
#include "key_hint.h"
#include "pacing.h"
#include "terminal_input.h"
#include "terminal_picture.h"
#include "window_settings.h"

namespace {

// The alternate screen with the cursor hidden, and back to the user's screen as it was. The way
// back begins with CAN, which ends any escape sequence that a frame cut short left open.
constexpr char take_sequence[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char give_back_sequence[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

// The terminal drawn on, read by the signal handlers; whether we have its screen now; whether
// its size changed or its screen was lost (a stop and continue) since the last frame; how many
// times a signal handler gave the screen back (a write under way then stops); whether the
// process went on after a stop and takes the screen again at the next frame.
volatile sig_atomic_t terminal_fd = -1;
volatile sig_atomic_t screen_taken = 0;
volatile sig_atomic_t size_changed = 0;
volatile sig_atomic_t screen_lost = 0;
volatile sig_atomic_t screens_given_back = 0;
volatile sig_atomic_t take_again = 0;

// The signals after which the screen is given back, and what they did before us.
constexpr int restored_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP};
struct sigaction previous_actions[std::size(restored_signals)];
bool handlers_installed = false;

// The signals held back while a write is made, so that no handler writes into the middle of it,
// and none comes between the check that the screen is still ours and the write.
sigset_t drawing_mask() {
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : restored_signals) sigaddset(&mask, s);
    return mask;
}

// Writes all of bytes, waiting for room while the terminal takes no more (its output stopped,
// or nobody reading it): the descriptor is non-blocking, and the signals act during the wait, so
// that a stopped terminal neither keeps SIGTERM from ending the run nor Ctrl+Z from stopping it.
// Stops early, true, when a signal handler gave the screen back meanwhile; false when the
// terminal is gone. Not for a signal handler.
bool write_to_terminal(int fd, const char *bytes, size_t n) {
    const sig_atomic_t given_back = screens_given_back;
    sigset_t held = drawing_mask(), before;
    sigprocmask(SIG_BLOCK, &held, &before);
    bool written = true;
    while (n > 0 && screens_given_back == given_back) {
        ssize_t w = write(fd, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            written = false;
            break;
        }
        pollfd room{fd, POLLOUT, 0};
        if (ppoll(&room, 1, nullptr, &before) < 0 && errno != EINTR) {
            written = false;
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return written;
}

// Writes what the terminal takes of bytes without waiting; true when it took them all.
// Async-signal-safe.
bool write_without_waiting(int fd, const char *bytes, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// From a signal handler: the way back, as far as the terminal takes it at once. When it takes
// no more, what it holds of ours and has not shown (a frame nobody reads) is dropped to make
// room; a terminal whose output is stopped takes nothing, and keeps the picture's screen until
// its user switches it back. Async-signal-safe.
void give_screen_back_at_once() {
    if (!screen_taken) return;
    screen_taken = 0;
    screens_given_back = screens_given_back + 1;
    int saved_errno = errno;
    if (!write_without_waiting(terminal_fd, give_back_sequence, sizeof give_back_sequence - 1)) {
        tcflush(terminal_fd, TCOFLUSH);
        write_without_waiting(terminal_fd, give_back_sequence, sizeof give_back_sequence - 1);
    }
    release_messages([](const char *bytes, size_t n) { return write_without_waiting(terminal_fd, bytes, n); });
    errno = saved_errno;
}

// The way back at the end of the run, waiting for the terminal, with the signals free to act;
// then its mode, and what was said meanwhile.
void give_screen_back() {
    if (screen_taken) write_to_terminal(terminal_fd, give_back_sequence, sizeof give_back_sequence - 1);
    screen_taken = 0;
    take_again = 0;
    terminal_give_keys_back();
    release_messages([](const char *bytes, size_t n) { return write_to_terminal(terminal_fd, bytes, n); });
}

void take_screen() {
    if (screen_taken || terminal_fd < 0) return;
    hold_messages(terminal_fd);
    // Ours from the first byte on, so that a signal during the write gives back what it began.
    screen_taken = 1;
    screen_lost = 1;
    write_to_terminal(terminal_fd, take_sequence, sizeof take_sequence - 1);
}

// Gives the screen back and lets the signal do what it did before us; a process only stopped
// (Ctrl+Z) takes the screen again at its next frame, and draws it all anew.
void on_signal(int signal) {
    int saved_errno = errno;
    bool had_screen = screen_taken;
    give_screen_back_at_once();
    for (size_t i = 0; i < std::size(restored_signals); i++) {
        if (restored_signals[i] != signal) continue;
        pass_signal_on(signal, previous_actions[i]);
    }
    if (had_screen && terminal_fd >= 0) take_again = 1;
    errno = saved_errno;
}

void on_resize(int) { size_changed = 1; }

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    std::atexit(give_screen_back);
    catch_signals(restored_signals, previous_actions, on_signal);
    struct sigaction resize {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
}

// An open file description of the terminal of our own, non-blocking: setting that on the one
// standard output shares with the shell would change it for the shell too.
int open_terminal(const char *path) { return ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

class terminal_backend : public display_backend {
public:
    bool open(std::string &why);
    ~terminal_backend() override;

    void retrace(const unsigned char *frame, const unsigned char *palette6) override;
    void show(const unsigned char *frame, const unsigned char *palette6) override;
    bool poll_key(int &code) override;
    int wait_key() override { return terminal_present() ? terminal_wait_key() : 'a'; }
    bool closed() override { return false; }

private:
    void measure();
    void draw(const unsigned char *frame, const unsigned char *palette6);

    int fd_ = -1;  // our own open file description of the terminal, non-blocking
    bool aspect_ = true;
    colour_depth depth_ = colour_depth::xterm256;
    terminal_picture picture_;
    std::string bytes_;
    frame_pacer pacer_;
    bool gone_ = false;  // the terminal went away: nothing more is drawn
};

// The terminal's size in cells: as the terminal says, or else $COLUMNS and $LINES, or else 80 x 24.
void terminal_size(int fd, int &columns, int &rows) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
        return;
    }
    auto from_env = [](const char *name, int fallback) {
        const char *v = std::getenv(name);
        char *end = nullptr;
        long n = v ? std::strtol(v, &end, 10) : 0;
        return v && *v && *end == '\0' && n > 0 && n <= 10000 ? static_cast<int>(n) : fallback;
    };
    columns = from_env("COLUMNS", 80);
    rows = from_env("LINES", 24);
}

bool terminal_backend::open(std::string &why) {
    // A dumb terminal (an editor's shell buffer, a serial console) shows escape sequences as
    // text: better no picture than a screenful of them.
    if (const char *term = std::getenv("TERM"); term && std::strcmp(term, "dumb") == 0) {
        why = "TERM=dumb: this terminal cannot draw a picture (it takes no escape sequences)";
        return false;
    }
    // Standard output's terminal when it is one; else the process's own terminal, so that a
    // report sent to a file still leaves the picture on the screen.
    const bool output_is_terminal = isatty(STDOUT_FILENO);
    int output_error = 0;
    if (output_is_terminal) {
        fd_ = open_terminal("/proc/self/fd/1");
        char name[256];
        if (fd_ < 0 && ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) fd_ = open_terminal(name);
        output_error = errno;
    }
    if (fd_ < 0) fd_ = open_terminal("/dev/tty");
    if (fd_ < 0) {
        why = output_is_terminal ? std::string("standard output's terminal cannot be opened for writing (") +
                                       std::strerror(output_error) + "), and there is no /dev/tty"
                                 : "no terminal to draw on (standard output is not one, and there is no /dev/tty)";
        return false;
    }
    aspect_ = read_window_settings().aspect;
    depth_ = terminal_colour_depth(std::getenv("COLORTERM"));
    pacer_ = start_pacing(false, timer_hz, pacing_clock::now());
    terminal_fd = fd_;
    install_handlers();
    terminal_take_keys();
    size_changed = 0;
    say_key_hint();  // before the picture covers the screen: there again when it gives it back
    take_screen();
    measure();
    return true;
}

terminal_backend::~terminal_backend() {
    give_screen_back();
    terminal_fd = -1;
    if (fd_ >= 0) ::close(fd_);
}

void terminal_backend::measure() {
    int columns, rows;
    terminal_size(fd_, columns, rows);
    picture_ = lay_out_picture(columns, rows, aspect_ ? 4 : frame_width, aspect_ ? 3 : frame_height, depth_);
}

void terminal_backend::draw(const unsigned char *frame, const unsigned char *palette6) {
    if (gone_) return;
    if (take_again) {
        take_again = 0;
        take_screen();
    }
    if (size_changed || screen_lost) {
        size_changed = 0;
        screen_lost = 0;
        measure();
    }
    bytes_.clear();
    draw_picture(picture_, frame, palette6, bytes_);
    if (bytes_.empty()) return;
    if (screen_taken && !write_to_terminal(fd_, bytes_.data(), bytes_.size())) gone_ = true;
}

void terminal_backend::retrace(const unsigned char *frame, const unsigned char *palette6) {
    std::this_thread::sleep_until(next_frame_time(pacer_, pacing_clock::now()));
    draw(frame, palette6);
}

void terminal_backend::show(const unsigned char *frame, const unsigned char *palette6) { draw(frame, palette6); }

// Without a terminal on standard input nobody could type the "a" that ends the run: as headless.
bool terminal_backend::poll_key(int &code) {
    if (terminal_present()) return terminal_poll_key(code);
    code = 'a';
    return true;
}

}  // namespace

std::unique_ptr<display_backend> open_terminal_backend(std::string &why) {
    auto backend = std::make_unique<terminal_backend>();
    if (!backend->open(why)) return nullptr;
    return backend;
}
