// The headless backend: no window, retraces at once, keys from the terminal if there is one.
#include "backend_headless.h"

#include "terminal_input.h"

namespace {

class headless_backend : public display_backend {
public:
    void retrace(const unsigned char *, const unsigned char *) override {}
    void show(const unsigned char *, const unsigned char *) override {}
    bool poll_key(int &code) override {
        if (terminal_present()) return terminal_poll_key(code);
        code = 'a';
        return true;
    }
    int wait_key() override { return terminal_present() ? terminal_wait_key() : 'a'; }
    bool closed() override { return false; }
};

}  // namespace

std::unique_ptr<display_backend> open_headless_backend(std::string &) { return std::make_unique<headless_backend>(); }
