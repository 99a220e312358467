// kbhit and getch over their four sources: the keys of TESK_KEYS, those of TESK_KEYS_IN's pipe,
// the display, the terminal.
#include "keyboard.h"

#include <errno.h>  // program_invocation_short_name

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "capture_stream.h"
#include "keys_in.h"
#include "keys_out.h"
#include "screen.h"
#include "terminal_input.h"

namespace {

// TESK_KEYS, read at the first key poll, and how many of its characters were taken. Null when
// the variable is not set: then the keys are typed.
const char *scripted_keys = nullptr;
bool script_read = false;
size_t scripted_taken = 0;

// A key that kbhit took from its source, kept for the getch that follows.
int pending_key = -1;

bool keys_scripted() {
    if (!script_read) {
        scripted_keys = std::getenv("TESK_KEYS");
        script_read = true;
    }
    return scripted_keys != nullptr;
}

// The next key without waiting. In a scripted run the display's typed keys are not read, but
// closing the window still ends the run at once.
bool take_key(int &code) {
    display_backend *display = screen_display();
    // The frames' reader went away: end the run as a closed window does.
    if (display && stream_ended_run()) {
        code = 'a';
        return true;
    }
    // A key a frame from the pipe, while the display is open; the final wait after it does not
    // read it, as it takes nothing once TESK_KEYS is used up.
    if (keys_in_asked()) {
        if (!display) return false;
        if (display->closed()) {
            code = 'a';
            return true;
        }
        switch (keys_in_take(code)) {
        case key_from_pipe::key: return true;
        case key_from_pipe::none: return false;
        case key_from_pipe::ended: code = 'a'; return true;  // as a closed window
        }
        return false;
    }
    if (keys_scripted()) {
        if (display && display->closed()) {
            code = 'a';
            return true;
        }
        if (scripted_keys[scripted_taken] != '\0') {
            code = static_cast<unsigned char>(scripted_keys[scripted_taken++]);
            return true;
        }
        if (!display) return false;
        code = 'a';  // the typed keys are used up: end the run as a closed window would
        return true;
    }
    if (display) return display->poll_key(code);
    return terminal_poll_key(code);
}

}  // namespace

int kbhit(void) {
    if (pending_key >= 0) return 1;
    int code;
    const bool taken = take_key(code);
    // The frame loop polls once a frame: what it took is what TESK_KEYS replays.
    if (screen_display()) keys_out_key(taken ? code : -1);
    if (!taken) return 0;
    pending_key = code;
    return 1;
}

int getch(void) {
    int code;
    if (pending_key >= 0) {
        code = pending_key;
        pending_key = -1;
        return code;
    }
    if (take_key(code)) return code;
    if (keys_scripted() || keys_in_asked()) return 0;  // nothing left to type: never wait
    if (display_backend *display = screen_display()) return display->wait_key();
    return terminal_wait_key();
}

void announce_last_key(void) {
    if (pending_key >= 0 || keys_scripted() || keys_in_asked() || screen_display() || !terminal_present()) return;
    std::fprintf(stderr, "%s: press any key to end\n", program_invocation_short_name);
}
