// Files written whole: each under a temporary name beside its place and renamed there once
// complete, never over anything unless asked; and the removal, at exit or at a signal that ends
// the process, of the files of ours that must not outlive it (those temporaries, a lock).
#pragma once

#include <sys/types.h>

#include <string>

// A file of ours that must not outlive the process: while it is marked present, exit and a
// signal that ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE, each unless it was
// ignored before) remove it; a folder only when it is empty. Only in the process that marked
// it, not in a child forked meanwhile. At most 16 at once in a process.
class removed_at_exit {
public:
    removed_at_exit() = default;
    ~removed_at_exit();
    removed_at_exit(removed_at_exit &&other) noexcept;
    removed_at_exit &operator=(removed_at_exit &&other) noexcept;

    // Takes a place for path, not present yet; 0, or ENAMETOOLONG when no file could have that
    // path, EMFILE when all places are taken. Ends what it watched before, removing nothing.
    int watch(const std::string &path);

    // From now on exit and a fatal signal remove the path.
    void mark_present();
    bool present() const;

    // Removes the path now, when it is present.
    void remove_if_present();

private:
    int slot_ = -1;
};

// A file or a folder written under a temporary name beside its place until put there. Until it
// is, the temporary is removed when this ends, at exit and at a signal that ends the process (as
// removed_at_exit says). A process that catches those signals to end by itself loses the
// temporary at the signal, and put then fails.
class whole_file {
public:
    whole_file() = default;
    ~whole_file();
    whole_file(whole_file &&other) noexcept;
    whole_file &operator=(whole_file &&other) noexcept;

    // Makes the temporary for path in path's folder: ".NAME.PID.partial", with our process
    // number so that no other run writing the same folder takes it (".NAME.PID.N.partial" while
    // that is taken, NAME cut where the name would be too long). It is new: nothing already
    // there, a link included, is written through. A file is open for writing (fd()), a folder
    // empty, both with the modes a new file or folder gets. 0, or the cause (an errno value)
    // with nothing made. Discards what this held before.
    int create_file(const std::string &path);
    int create_folder(const std::string &path);

    // The temporary's name; after a failed create, the name tried last.
    const std::string &temporary() const { return temporary_; }

    // The file's descriptor (-1 for a folder); take_fd hands it over, and the caller closes it.
    int fd() const { return fd_; }
    int take_fd();

    // Gives the temporary the name path, which is in the same folder. With replace, over
    // whatever is there (a link is replaced, never followed; a folder only when it is empty).
    // Without, never over anything, not even what appears meanwhile: renameat2's
    // RENAME_NOREPLACE, or where the file system refuses it a hard link to path and the
    // temporary unlinked (for a folder, an empty folder made at path and replaced). 0, or the
    // cause (EEXIST when something is at path), the temporary then still there.
    int put(const std::string &path, bool replace);

    // Removes the temporary now, when there is one, closing its descriptor first.
    void discard();

    // After a put without replace, removes what it put, while its name still names it: one of
    // several files that appear together or not at all, when a later one could not be put.
    void take_back();

private:
    int create(const std::string &path, bool folder);

    removed_at_exit removal_;
    std::string temporary_, placed_;
    int fd_ = -1;
    bool folder_ = false;
    bool made_ = false;
    dev_t device_ = 0;  // what it made, to know it again under the name it was put at
    ino_t inode_ = 0;
};
