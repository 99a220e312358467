// File access through the system calls, so that nothing blocks on a FIFO or reads a device
// without end, and so that a full disk or a failing write leaves nothing half-written.
#include "scene_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "whole_file.h"

namespace fs = std::filesystem;

namespace {

// Copied into a string at once, since strerror may reuse its buffer on the next call.
std::string reason(int error) { return std::strerror(error); }

// Closes the descriptor on every way out of the scope. Copying one would close the same descriptor
// twice.
struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

// Reads at most the first `most` bytes. On failure why holds only the reason, without the path,
// unlike the other functions here, so the caller has to name the file.
bool read_file_start(const std::string &path, size_t most, bool longer_is_error, std::string &out, std::string &why) {
    int fd = open_regular_file(path, why);
    if (fd < 0) return false;
    fd_closer closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = "cannot be read (" + reason(errno) + ")";
        return false;
    }
    // A file of exactly `most` bytes passes: with most at 100, 100 bytes are read and 101 refused.
    // When longer_is_error is false, the 101-byte file gives its first 100.
    if (longer_is_error && static_cast<unsigned long long>(st.st_size) > most) {
        why = "is larger than " + std::to_string(most) + " bytes";
        return false;
    }
    out.assign(std::min<size_t>(most, static_cast<size_t>(st.st_size)), '\0');
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = read(fd, out.data() + got, out.size() - got);
        // A signal that interrupts the read before any data came is no failure; the same read is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot be read (" + reason(errno) + ")";
            return false;
        }
        if (n == 0) break;  // shorter than fstat said: it shrank meanwhile
        got += static_cast<size_t>(n);
    }
    // Cuts off the zero bytes left from the assign when the file ended early.
    out.resize(got);
    return true;
}

// An early check, made before any work is done. A file can still appear afterwards, which
// write_files catches when it puts its files in place.
bool free_to_write(const std::vector<std::string> &paths, bool force, std::string &why) {
    if (force) return true;
    for (const auto &p : paths) {
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling symbolic link counts as
        // existing and is not replaced without force.
        fs::file_status st = fs::symlink_status(p, ec);
        // A missing file may set ec too, yet it is the good case here, so only other errors are
        // reported.
        if (ec && st.type() != fs::file_type::not_found) {
            why = p + ": cannot be checked (" + ec.message() + ")";
            return false;
        }
        if (st.type() != fs::file_type::not_found) {
            why = p + ": exists already (use --force to replace it)";
            return false;
        }
    }
    return true;
}

// Blocked signals are not lost: one that arrives stays pending and takes effect when the
// destructor restores the mask.
stop_signals_held::stop_signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before_);
}

// Restores the earlier mask instead of unblocking the five, so a signal the caller had already
// blocked stays blocked.
stop_signals_held::~stop_signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

// Works in two passes: every file is first written out in full to a temporary, and only then is
// the first one put in place. A full disk therefore shows up while the destinations are still
// untouched.
bool write_files(const std::vector<output_file> &files, bool force, std::string &why) {
    // Declared before temps and so destroyed after it: a stop signal cannot end the program before
    // the temporaries are cleaned up.
    const stop_signals_held held;
    std::vector<std::string> paths;
    for (const auto &f : files) paths.push_back(f.path);
    if (!free_to_write(paths, force, why)) return false;

    // Each temporary left unput goes with the vector, however this returns.
    std::vector<whole_file> temps(files.size());
    for (size_t k = 0; k < files.size(); k++) {
        if (int error = temps[k].create_file(files[k].path)) {
            why = files[k].path + ": cannot be written (" + reason(error) + ")";
            return false;
        }
        // fsync brings out the errors a file system reports only when the data reaches the disk.
        int error = 0;
        // The descriptor is taken over so that close happens here, where its error can still be
        // reported.
        const int fd = temps[k].take_fd();
        if (!write_fully(fd, files[k].bytes.data(), files[k].bytes.size()) || fsync(fd) != 0) error = errno;
        // An error from the write or fsync is kept in preference to a later one from close.
        if (close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            why = files[k].path + ": cannot be written (" + reason(error) + ")";
            return false;
        }
    }
    // With force, files put before a failing one stay in place; only without it are they taken
    // back.
    for (size_t k = 0; k < files.size(); k++) {
        int error = temps[k].put(files[k].path, force);
        if (error == 0) continue;
        why = files[k].path +
              (error == EEXIST ? ": appeared meanwhile; not replaced" : ": cannot be written (" + reason(error) + ")");
        // Without force the files already in place are new ones of ours: take them back.
        if (!force)
            for (size_t done = 0; done < k; done++) temps[done].take_back();
        return false;
    }
    return true;
}

// Walks up from dir to the nearest existing folder, then makes the missing ones downwards. With
// only "a" present, "a/b/c" collects "a/b/c" and "a/b", then makes "a/b" first. made should come
// in empty, because a failure removes every folder listed in it.
bool make_folders(const std::string &dir, std::vector<std::string> &made, std::string &why) {
    std::vector<fs::path> missing;
    fs::path start = fs::path(dir).lexically_normal();
    if (!start.has_filename() && start.has_relative_path()) start = start.parent_path();  // "a/b/"
    for (fs::path p = start; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        fs::file_status st = fs::status(p, ec);
        if (st.type() == fs::file_type::directory) break;
        if (ec && st.type() != fs::file_type::not_found) {
            why = p.string() + ": cannot be checked (" + ec.message() + ")";
            return false;
        }
        if (st.type() != fs::file_type::not_found) {
            why = p.string() + ": is there and is not a folder";
            return false;
        }
        missing.push_back(p);
        // The root is its own parent, so without this the walk would never end there.
        if (p == p.parent_path()) break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        if (mkdir(p->c_str(), 0777) == 0) {
            made.push_back(p->string());
        } else if (errno != EEXIST) {  // one that appeared meanwhile is not ours to remove
            why = p->string() + ": cannot be made (" + reason(errno) + ")";
            remove_folders(made);
            made.clear();
            return false;
        }
    }
    return true;
}

// Goes backwards so that inner folders leave before those holding them. rmdir takes only empty
// folders, so one that has gained other contents stays, and its failure is ignored.
void remove_folders(const std::vector<std::string> &made) {
    for (auto p = made.rbegin(); p != made.rend(); ++p) rmdir(p->c_str());
}
