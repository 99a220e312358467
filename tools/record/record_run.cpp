// The programs run as child processes with their frames read through pipes, scene folders checked, staged output.
#include "record_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "backend.h"
#include "capture_stream.h"
#include "config_names.h"
#include "write_fully.h"

namespace fs = std::filesystem;

namespace {

bool is_frame_name(const std::string &name) {
    if (name.size() != 10 || name.compare(6, 4, ".png") != 0) return false;
    for (int i = 0; i < 6; i++)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// A program's output quoted, each line indented, ending in one line feed.
std::string indented(const std::string &text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start) out += "  ";
        out += c;
        line_start = c == '\n';
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
               ")";
    return "stopped";
}

// One program running for the tool: its frames come through the read end of a pipe, what it
// prints goes to two files in memory, quoted when it fails.
// The descriptor a program writes its frames to (TESK_CAPTURE=fd:3): the first after the
// standard ones.
constexpr int frame_descriptor = 3;
// The descriptor a program reads its keys from when they are typed live (TESK_KEYS_IN=fd:4).
constexpr int key_descriptor = 4;

struct child {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    bool status_lost = false;
    int frames = -1;         // the pipe's read end
    int keys = -1;           // the write end of its keys' pipe, when they are typed live
    int out = -1, err = -1;  // memfd files: never on a disk, gone with the last descriptor
    bool palette_known = false;
    std::string broken;  // why its stream could not be read, when it could not
};

// At most limit bytes from the start of a file, for quoting what a program printed.
std::string head_of(int fd, size_t limit = 4096) {
    std::string text(limit, '\0');
    ssize_t n = fd >= 0 ? pread(fd, text.data(), limit, 0) : -1;
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

void close_fd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Waits for the child to end and keeps its status.
void reap(child &c) {
    if (c.reaped || c.pid <= 0) return;
    while (waitpid(c.pid, &c.status, 0) < 0) {
        if (errno == EINTR) continue;
        c.status_lost = true;  // reaped by another, so that nothing says how it ended
        break;
    }
    c.reaped = true;
}

// Ends the child at once and reaps it: its pipe closed first, so that one blocked on a frame
// wakes, and SIGKILL, which also ends one stopped or one that ignores the other signals.
void end_child(child &c) {
    close_fd(c.frames);
    close_fd(c.keys);
    if (c.pid > 0 && !c.reaped) kill(c.pid, SIGKILL);
    reap(c);
}

void end_children(std::vector<child> &children) {
    for (child &c : children) end_child(c);
}

// Reads size bytes, however many reads that takes. The count read: less than size at the end of
// the stream; -1 with errno on an error, or with EINTR once a stop signal came.
ssize_t read_fully(int fd, unsigned char *data, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, data + got, size - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR && !stop_signal) continue;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

std::uint32_t get_u32(const unsigned char *at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; k--) v = (v << 8) | at[k];
    return v;
}

enum class read_result { frame, ended, failed };

// Frame k of the child's stream into f, whose palette stays from the frame before unless the
// record brings one. ended at the end of the stream before the record; failed (with c.broken
// set, or a stop signal) for anything else.
read_result read_frame(child &c, long k, frame &f) {
    unsigned char head[stream_head_bytes];
    ssize_t n = read_fully(c.frames, head, sizeof head);
    if (n == 0) return read_result::ended;
    auto broken = [&](const std::string &why) {
        c.broken = why;
        return read_result::failed;
    };
    if (n < 0)
        return stop_signal ? read_result::failed : broken(std::string("cannot be read: ") + std::strerror(errno));
    if (n < static_cast<ssize_t>(sizeof head)) return broken("ends inside frame " + std::to_string(k));
    const std::uint32_t number = get_u32(head + 4), flags = get_u32(head + 8);
    if (std::memcmp(head, stream_magic, sizeof stream_magic) != 0 || (flags & ~stream_has_palette) != 0)
        return broken("is not a frame stream at frame " + std::to_string(k));
    if (number != static_cast<std::uint32_t>(k))
        return broken("gives frame " + std::to_string(number) + " where frame " + std::to_string(k) + " was due");
    if (!(flags & stream_has_palette) && !c.palette_known) return broken("gives frame 1 without a palette");
    f.width = frame_width;
    f.height = frame_height;
    f.pixels.resize(frame_bytes);
    const bool palette = (flags & stream_has_palette) != 0;
    if ((palette && read_fully(c.frames, f.palette.data(), f.palette.size()) != ssize_t(f.palette.size())) ||
        read_fully(c.frames, f.pixels.data(), frame_bytes) != frame_bytes)
        return stop_signal ? read_result::failed : broken("ends inside frame " + std::to_string(k));
    c.palette_known = true;
    return read_result::frame;
}

// Starts the program of r as child c, headless in its scene with its keys (or, when live, a pipe
// of them it reads a byte a frame from), its frames written to a pipe; false with why.
bool start_child(const program_run &r, bool live, child &c, std::string &why) {
    int ends[2], key_ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        why = "cannot start " + r.name + ": no pipe for its frames (" + std::strerror(errno) + ")";
        return false;
    }
    c.frames = ends[0];
    if (live) {
        if (pipe2(key_ends, O_CLOEXEC) != 0) {
            why = "cannot start " + r.name + ": no pipe for its keys (" + std::strerror(errno) + ")";
            close(ends[1]);
            return false;
        }
        c.keys = key_ends[1];
    }
    // Room for a few frames, so that the program draws the next while the tool takes the last;
    // the pipe's default (one frame) works too, only with more waiting.
    fcntl(ends[1], F_SETPIPE_SZ, 4 * (stream_head_bytes + 768 + frame_bytes));
    c.out = memfd_create((r.name + " output").c_str(), MFD_CLOEXEC);
    c.err = memfd_create((r.name + " errors").c_str(), MFD_CLOEXEC);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (c.out < 0 || c.err < 0 || in < 0) {
        why = "cannot start " + r.name + ": " + std::strerror(errno);
        close(ends[1]);
        if (key_ends[0] >= 0) close(key_ends[0]);
        if (in >= 0) close(in);
        return false;
    }
    const std::string capture = "TESK_CAPTURE=fd:" + std::to_string(frame_descriptor);
    c.pid = fork();
    if (c.pid < 0) {
        why = "cannot start " + r.name + ": " + std::strerror(errno);
        close(ends[1]);
        if (key_ends[0] >= 0) close(key_ends[0]);
        close(in);
        return false;
    }
    if (c.pid == 0) {
        // In the tool's process group, so that Ctrl+Z, fg and bg stop and continue the programs
        // with the tool, as one job. The standard descriptors first: the tool's own are all open,
        // so no descriptor below the frames' is one of those still to be moved.
        restore_program_signals();
        if (dup2(in, 0) < 0 || dup2(c.out, 1) < 0 || dup2(c.err, 2) < 0) _exit(127);
        // The keys' end out of the way of the frames' descriptor first, then put at its own.
        const int keys_in = live ? fcntl(key_ends[0], F_DUPFD_CLOEXEC, key_descriptor + 1) : -1;
        if (live && keys_in < 0) _exit(127);
        if (ends[1] == frame_descriptor ? fcntl(ends[1], F_SETFD, 0) != 0 : dup2(ends[1], frame_descriptor) < 0)
            _exit(127);
        if (live && dup2(keys_in, key_descriptor) < 0) _exit(127);
        if (chdir(r.scene.c_str()) != 0) {
            std::fprintf(stderr, "cannot enter %s: %s\n", r.scene.c_str(), std::strerror(errno));
            _exit(127);
        }
        setenv("TESK_VIDEO", "headless", 1);
        if (live) {
            unsetenv("TESK_KEYS");
            setenv("TESK_KEYS_IN", "fd:4", 1);
        } else {
            setenv("TESK_KEYS", r.keys.c_str(), 1);
            unsetenv("TESK_KEYS_IN");
        }
        putenv(const_cast<char *>(capture.c_str()));
        // The user's own record of keys is not the tool's to write.
        unsetenv("TESK_KEYS_OUT");
        execl(r.executable.c_str(), r.executable.c_str(), static_cast<char *>(nullptr));
        std::fprintf(stderr, "cannot run %s: %s\n", r.executable.c_str(), std::strerror(errno));
        _exit(127);
    }
    close(ends[1]);
    if (key_ends[0] >= 0) close(key_ends[0]);
    close(in);
    return true;
}

bool ended_well(const child &c) {
    return c.broken.empty() && !c.status_lost && WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0;
}

}  // namespace

namespace {

// The bundled scenes' names, "cube, knot, ...", from the checkout the tools were built in.
std::string bundled_scene_names() {
    std::vector<std::string> names;
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(TESK_BUNDLED_SCENES, failed))
        if (std::filesystem::exists(entry.path() / "phong.cfg", failed)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto &name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
}

}  // namespace

bool check_scene(std::string &folder, std::string &why) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        int error = errno;
        // A bare name that is no folder here is a bundled scene.
        const std::string bundled = std::string(TESK_BUNDLED_SCENES) + "/" + folder;
        if (error == ENOENT && folder.find('/') == std::string::npos && folder != "." && folder != ".." &&
            stat((bundled + "/phong.cfg").c_str(), &st) == 0) {
            folder = bundled;
            return true;
        }
        why = folder + ": " + (error == ENOENT ? "no such folder" : std::strerror(error));
        if (error == ENOENT && folder.find('/') == std::string::npos)
            why += ", nor a bundled scene (" + bundled_scene_names() + ")";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = folder + ": not a folder (a scene is a folder holding phong.cfg)";
        return false;
    }
    if (lstat((folder + "/phong.cfg").c_str(), &st) != 0) {
        why = folder + ": no phong.cfg in this folder";
        return false;
    }
    return true;
}

bool free_to_replace(const std::string &path, bool force, std::string &why) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;
    if (!force) {
        why = path + ": exists already (use --force to replace it)";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) return true;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(path, ec))
        if (!is_frame_name(entry.path().filename().string()) || !entry.is_regular_file(ec)) {
            why = path + " is a folder holding other files than a frame series; it is not replaced";
            return false;
        }
    if (ec) {
        why = path + ": " + ec.message();
        return false;
    }
    return true;
}

namespace {

// path without the slashes it ends in ("/" stays).
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder and name of a path's entry, the folder resolved (links and ..): what a rename to
// path replaces.
std::string entry_of(const std::string &path) {
    fs::path p(without_trailing_slashes(path));
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::absolute(p, ec).parent_path(), ec);
    return (folder / p.filename()).string();
}

bool same_file(const std::string &a, const std::string &b, bool follow) {
    struct stat sa, sb;
    if ((follow ? stat(a.c_str(), &sa) : lstat(a.c_str(), &sa)) != 0) return false;
    if ((follow ? stat(b.c_str(), &sb) : lstat(b.c_str(), &sb)) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool output_folder_ready(const std::string &path, std::string &why) {
    std::string folder = fs::path(without_trailing_slashes(path)).parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        why = path + ": cannot be written: " +
              (errno == ENOENT ? "there is no folder " + folder : folder + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = path + ": cannot be written: " + folder + " is not a folder";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        why = path + ": cannot be written: the folder " + folder + " cannot be written to (" + std::strerror(errno) +
              ")";
        return false;
    }
    return true;
}

std::vector<run_input> run_inputs(const std::vector<program_run> &runs) {
    std::vector<run_input> inputs;
    for (const program_run &r : runs) {
        inputs.push_back({r.executable, "the program " + r.name});
        inputs.push_back({r.scene, "the scene folder"});
        inputs.push_back({r.scene + "/phong.cfg", "the scene's phong.cfg"});
        // A phong.cfg that cannot be read names nothing: the program refuses the scene itself.
        config_names names;
        std::string unread;
        if (!read_config_names(r.scene + "/phong.cfg", names, unread)) continue;
        const std::pair<const std::string &, const char *> named[] = {{names.object, "the scene's object"},
                                                                      {names.picture, "the scene's picture"},
                                                                      {names.palette, "the scene's palette"}};
        for (const auto &[name, what] : named)
            if (!name.empty()) inputs.push_back({r.scene + "/" + name, what});
    }
    return inputs;
}

bool not_an_input(const std::string &path, const std::vector<run_input> &inputs, std::string &why) {
    const std::string entry = entry_of(path);
    for (const run_input &input : inputs)
        if (same_file(path, input.path, true) || same_file(path, input.path, false) || entry == entry_of(input.path)) {
            why = path + ": is " + input.what + " (" + input.path + "), which the run reads; it is not replaced";
            return false;
        }
    return true;
}

bool stage_output(whole_file &staged, const std::string &path, bool folder, std::string &why) {
    if (int error = folder ? staged.create_folder(path) : staged.create_file(path)) {
        why = path + ": cannot be written (" + std::strerror(error) + ")";
        return false;
    }
    return true;
}

bool put_output(whole_file &staged, const std::string &path, bool folder, bool force, std::string &why) {
    if (!free_to_replace(path, force, why)) return false;
    if (force && folder && fs::is_directory(path)) {
        std::error_code ec;
        fs::remove_all(path, ec);  // a frame series of an earlier run, and nothing else
    }
    // Without force, never over something that appeared meanwhile.
    if (int error = staged.put(path, force)) {
        why = path + ": " + (error == EEXIST ? "appeared meanwhile; not replaced" : std::strerror(error));
        return false;
    }
    return true;
}

long frames_for_keys(const std::string &keys) {
    size_t a = keys.find('a');
    return a == std::string::npos ? static_cast<long>(keys.size()) + 1 : static_cast<long>(a) + 1;
}

bool run_programs(const std::vector<program_run> &runs,
                  const std::function<bool(std::vector<frame> &frames, std::string &why)> &take,
                  const std::function<void(long done)> &progress, std::string &why,
                  const std::function<unsigned char(long k)> &live_key) {
    std::vector<child> children(runs.size());
    // Every child ends with this, however the run does.
    struct ender {
        std::vector<child> &children;
        ~ender() {
            end_children(children);
            for (child &c : children) {
                close_fd(c.out);
                close_fd(c.err);
            }
        }
    } end_all{children};
    for (size_t i = 0; i < runs.size(); i++)
        if (!start_child(runs[i], static_cast<bool>(live_key), children[i], why)) return false;

    std::vector<frame> frames(runs.size());
    std::vector<read_result> results(runs.size());
    bool ended_by_key = false;
    for (long k = 1;; k++) {
        // Frame k's key to every program before its frame is read: each shows frame k once it
        // has read key k, so all take every key on the same frame. After the "a" nothing is read.
        if (live_key && !ended_by_key) {
            const unsigned char key = live_key(k);
            ended_by_key = key == 'a';
            // A program gone shows it in its stream, which says more than the write could.
            for (child &c : children)
                if (c.keys >= 0 && !write_fully_without_sigpipe(c.keys, &key, 1)) close_fd(c.keys);
        }
        // One program's frame after another's: each blocks only on its own pipe, and the others
        // wait, blocked on theirs, for their turn.
        bool all = true;
        for (size_t i = 0; i < children.size(); i++) {
            results[i] = read_frame(children[i], k, frames[i]);
            all = all && results[i] == read_result::frame;
        }
        if (stop_signal) {
            why = "interrupted";
            return false;
        }
        if (all) {
            if (!take(frames, why)) return false;
            if (progress) progress(k);
            continue;
        }
        // The streams that ended: their programs end too, or have; the others, still running,
        // showed more frames than these, and are ended.
        for (size_t i = 0; i < children.size(); i++) (results[i] == read_result::frame ? end_child : reap)(children[i]);
        if (stop_signal) {
            why = "interrupted";
            return false;
        }
        // A scene that stops one program usually stops all: the first of them in the family's
        // order is named, so that the same scene always gets the same message.
        for (size_t i = 0; i < children.size(); i++) {
            const child &c = children[i];
            if (results[i] == read_result::frame || ended_well(c)) continue;
            why = runs[i].name + " failed in " + runs[i].scene + " (" +
                  (!c.broken.empty() ? "its frame stream " + c.broken
                   : c.status_lost   ? std::string("its exit status was lost")
                                     : describe_status(c.status)) +
                  ")";
            std::string printed = head_of(c.out) + head_of(c.err);
            if (!printed.empty()) why += ":\n" + indented(printed);
            while (!why.empty() && why.back() == '\n') why.pop_back();
            return false;
        }
        for (read_result r : results)
            if (r == read_result::frame) {
                why = "the programs did not show the same number of frames";
                return false;
            }
        if (k == 1) {
            why = runs[0].name + " showed no frame";
            return false;
        }
        return true;
    }
}

progress_line::progress_line(std::string prefix, long total)
    : prefix_(std::move(prefix)), total_(total), terminal_(isatty(STDERR_FILENO) != 0) {}

void progress_line::update(long done) {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    if (terminal_) {
        if (done != total_ && now - last_ms_ < 100) return;
        last_ms_ = now;
        std::fprintf(stderr, "\r%s: frame %ld of %ld", prefix_.c_str(), done, total_);
    } else {
        long tenth = total_ > 0 ? done * 10 / total_ : 0;
        if (tenth == shown_ && done != total_) return;
        if (done == total_ && shown_ == 10) return;
        shown_ = done == total_ ? 10 : tenth;
        std::fprintf(stderr, "%s: frame %ld of %ld\n", prefix_.c_str(), done, total_);
    }
    std::fflush(stderr);
}

void progress_line::finish() {
    if (terminal_ && last_ms_ != 0) std::fputc('\n', stderr);
}

bool whole_number(const std::string &text, long low, long high, long &value) {
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    value = v;
    return true;
}
