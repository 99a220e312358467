// The headless backend: no window, immediate retraces, keys from a terminal if there is one.
// Without a terminal and without TESK_KEYS nobody could ever end the run, so it ends at once.
#include "backend.h"
#include "terminal.h"

namespace {

class headless_backend : public display_backend {
public:
    void show(const unsigned char *, const unsigned char *) override {}
    void wait_for_retrace() override {}
    bool poll_key(int &code) override {
        if (terminal_present()) return terminal_poll_key(code);
        code = 'a';
        return true;
    }
    int wait_key() override { return terminal_present() ? terminal_wait_key() : 'a'; }
};

}  // namespace

std::unique_ptr<display_backend> open_headless_backend() { return std::make_unique<headless_backend>(); }
