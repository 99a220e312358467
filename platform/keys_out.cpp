// TESK_KEYS_OUT: the keys of a run, one character a frame, written whole when the display closes.
#include "keys_out.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "whole_file.h"

namespace {

// The file asked for (empty when none is), its partial and the stream the keys go to while the
// display is open; null once the keys cannot be kept.
std::string keys_path;
whole_file partial;
std::FILE *keys = nullptr;

// The cause of the first key that could not be written, kept for the message at the end.
int write_errno = 0;

// Why the keys of this run are not kept; empty while they may be.
std::string loss;

void lose_keys(const std::string &why) {
    std::fprintf(stderr, "TESK_KEYS_OUT: cannot keep the keys in %s: %s\n", keys_path.c_str(), why.c_str());
    loss = why;
}

// The partial for keys_path, open for writing; null, with why, when it cannot be made.
std::FILE *open_partial(std::string &why) {
    // A folder there would only fail the rename at the end, after the whole run.
    struct stat st;
    if (lstat(keys_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = keys_path + ": " + std::strerror(EISDIR);
        return nullptr;
    }
    if (int error = partial.create_file(keys_path)) {
        why = partial.temporary() + ": " + std::strerror(error);
        return nullptr;
    }
    std::FILE *f = fdopen(partial.fd(), "wb");
    if (!f) {
        why = partial.temporary() + ": " + std::strerror(errno);
        partial.discard();
        return nullptr;
    }
    partial.take_fd();  // the stream's now
    return f;
}

}  // namespace

char kept_key(int code) { return code > 0 && code < 256 ? static_cast<char>(code) : '.'; }

void keys_out_start() {
    if (keys) std::fclose(keys);
    partial.discard();
    keys = nullptr;
    write_errno = 0;
    loss.clear();
    const char *setting = std::getenv("TESK_KEYS_OUT");
    keys_path = setting ? setting : "";
    if (keys_path.empty()) return;
    std::string why;
    keys = open_partial(why);
    if (!keys) lose_keys(why);
}

void keys_out_key(int code) {
    if (keys && std::fputc(kept_key(code), keys) == EOF && write_errno == 0) write_errno = errno;
}

void keys_out_stop() {
    if (!keys) return;
    const std::string name = partial.temporary();
    bool written = write_errno == 0;
    if (std::fclose(keys) != 0 && written) write_errno = errno;
    keys = nullptr;
    if (write_errno != 0) {
        partial.discard();
        lose_keys(name + ": " + std::strerror(write_errno));
        return;
    }
    if (int error = partial.put(keys_path, true)) {
        partial.discard();
        lose_keys(keys_path + ": " + std::strerror(error));
    }
}

bool keys_out_report_loss() {
    if (loss.empty()) return false;
    // The cause again: the terminal backend's picture has covered the first message since.
    std::fprintf(stderr, "TESK_KEYS_OUT: the keys of this run were not kept in %s (%s)\n", keys_path.c_str(),
                 loss.c_str());
    return true;
}
