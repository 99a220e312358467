// Files written whole: under a hidden name beside their place, renamed there once complete; and
// the removal, when a signal or exit ends the process, of those not yet complete. Internal to
// platform/.
#pragma once

#include <limits.h>
#include <signal.h>

#include <string>

// A file of ours that must not outlive the process unfinished: its path where a signal handler
// can read it without allocating, and whether it is there now.
struct removable_file {
    char path[PATH_MAX] = {};
    volatile sig_atomic_t present = 0;
};

// From now on a signal that ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE, each
// unless it was ignored before) and exit remove file while it is present. Once for each file;
// at most four files.
void remove_at_exit(removable_file &file);

// Copies path into file, not present yet; false when it does not fit (no such path could be
// opened either).
bool keep_path(removable_file &file, const std::string &path);

// The hidden name a file for path is written under, in path's folder: ".NAME.PID.partial", with
// our process number so that no other run writing the same folder takes it.
std::string partial_name(const std::string &path);

// Creates partial for writing, new: nothing already there, a link included, is ever written
// (O_EXCL, O_NOFOLLOW). Noted in file before it exists, so that a signal from then on removes it.
// The descriptor, or -1 with why ("PARTIAL: cause") and nothing left behind.
int create_partial(removable_file &file, const std::string &partial, std::string &why);

// Renames file's partial over path, which replaces whatever path names (an earlier file, a link)
// and never what a link points at. When that fails, why says "PATH: cause" and the partial is
// removed. Either way file is no longer present.
bool rename_partial(removable_file &file, const std::string &path, std::string &why);

// Removes file now, when it is present: a partial left unfinished, a lock let go.
void remove_if_present(removable_file &file);
