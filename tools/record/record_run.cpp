// The programs run as child processes with their frames captured, scene folders checked, staged output.
#include "record_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string capture_name(long k) {
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.png", k);
    return name;
}

bool is_frame_name(const std::string &name) {
    if (name.size() != 10 || name.compare(6, 4, ".png") != 0) return false;
    for (int i = 0; i < 6; i++)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// At most limit bytes of a file, for quoting what a program printed.
std::string head_of(const std::string &path, size_t limit = 4096) {
    std::string text;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        text.resize(limit);
        text.resize(std::fread(text.data(), 1, limit, f));
        std::fclose(f);
    }
    return text;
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

// A hidden name beside path, for writing it in.
std::string staged_name(const std::string &path) {
    fs::path p(path);
    std::string folder = p.parent_path().string();
    return (folder.empty() ? "" : folder + "/") + "." + p.filename().string() + ".partial-XXXXXX";
}

// The process's file mode mask, read by setting it and putting it back.
mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

struct child {
    pid_t pid = -1;
    bool exited = false;
    bool paused = false;  // stopped (SIGSTOP) for being too far ahead
    int status = 0;
    std::string capture, out, err;
};

// How far a program may run ahead of the frames taken: once it has written frame next + ahead
// it is stopped, and it goes on once next + ahead / 2 is no longer there, so that its capture
// folder holds at most about ahead frames, whatever the speed of the program and of the output.
constexpr long frames_ahead = 8;

// Set by Ctrl+Z (SIGTSTP), which the terminal sends to the tool's process group alone: the
// programs, each in a group of its own, would run on unpaced while the tool is stopped.
volatile std::sig_atomic_t terminal_stop = 0;

void on_terminal_stop(int) { terminal_stop = 1; }

// Keeps the programs within frames_ahead of the frame taken next, from a thread of its own so
// that a slow output (a big GIF) does not leave them free meanwhile. The lock guards the
// children's exited and paused flags: a child is signalled only while it is known not to be
// reaped, so its pid is never another process's.
class pacer {
public:
    pacer(std::vector<child> &children, std::mutex &lock) : children_(children), lock_(lock) {
        thread_ = std::thread([this] { run(); });
    }
    ~pacer() { finish(); }
    void taken(long next) { next_ = next; }
    void finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        while (!done_) {
            if (terminal_stop) stop_with_the_programs();
            {
                std::lock_guard<std::mutex> hold(lock_);
                const long next = next_;
                for (child &c : children_) {
                    if (c.exited) continue;
                    // Stopped again while paused too: a SIGCONT from elsewhere (the shell's fg
                    // after Ctrl+Z) would otherwise leave it free.
                    if (exists(c.capture + "/" + capture_name(next + frames_ahead))) {
                        kill(c.pid, SIGSTOP);
                        c.paused = true;
                    } else if (c.paused && !exists(c.capture + "/" + capture_name(next + frames_ahead / 2))) {
                        kill(c.pid, SIGCONT);
                        c.paused = false;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    // Ctrl+Z: the programs stopped first, then the whole tool, as a job stops; once the shell
    // continues it (fg, bg), the programs go on too, those paused for being ahead excepted.
    void stop_with_the_programs() {
        std::lock_guard<std::mutex> hold(lock_);
        terminal_stop = 0;
        for (child &c : children_)
            if (!c.exited) kill(c.pid, SIGSTOP);
        // Sent to this thread itself, which so stops before its next instruction (the whole
        // process with it); sent to the process, another thread could take it while this one
        // went on to continue the programs.
        raise(SIGSTOP);
        for (child &c : children_)
            if (!c.exited && !c.paused) kill(c.pid, SIGCONT);
    }

    std::vector<child> &children_;
    std::mutex &lock_;
    std::atomic<long> next_{1};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Ends every child still running (a paused one too) and reaps it.
void end_children(std::vector<child> &children, std::mutex &lock) {
    std::lock_guard<std::mutex> hold(lock);
    for (child &c : children)
        if (c.pid > 0 && !c.exited) kill(c.pid, SIGTERM);
    for (child &c : children)
        if (c.pid > 0 && !c.exited) {
            c.status = end_program(c.pid);
            c.exited = true;
        }
}

// Whether the child has ended, reaping it if so.
bool reap(child &c, std::mutex &lock) {
    std::lock_guard<std::mutex> hold(lock);
    if (!c.exited && waitpid(c.pid, &c.status, WNOHANG) == c.pid) c.exited = true;
    return c.exited;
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

// The object, picture and palette names of phong.cfg, read as the programs read them: lines 2 to
// 4, each the leading run of letters, digits and full stops, at most 12. Only a regular file is
// read (a FIFO or a device is left to the program to refuse), and only its first lines.
std::vector<std::string> config_names(const std::string &config) {
    std::vector<std::string> names;
    int fd = open(config.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return names;
    struct stat st;
    char text[1024];
    ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, text, sizeof text) : -1;
    close(fd);
    std::string line;
    int number = 0;
    for (ssize_t k = 0; k <= got && number < 4; k++) {
        if (k < got && text[k] != '\n') {
            line += text[k];
            continue;
        }
        if (++number >= 2) {
            size_t n = 0;
            while (n < line.size() && n < 12 &&
                   (std::isalnum(static_cast<unsigned char>(line[n])) != 0 || line[n] == '.') &&
                   static_cast<unsigned char>(line[n]) < 128)
                n++;
            if (n > 0) names.push_back(line.substr(0, n));
        }
        line.clear();
    }
    return names;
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
        const char *const whats[] = {"the scene's object", "the scene's picture", "the scene's palette"};
        std::vector<std::string> names = config_names(r.scene + "/phong.cfg");
        for (size_t k = 0; k < names.size() && k < 3; k++) inputs.push_back({r.scene + "/" + names[k], whats[k]});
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

staged_output::~staged_output() {
    if (fd_ >= 0) close(fd_);
    if (staged_.empty()) return;
    std::error_code ec;
    fs::remove_all(staged_, ec);
}

bool staged_output::make_file(const std::string &path, std::string &why) {
    final_ = path;
    std::string pattern = staged_name(path);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        why = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    fchmod(fd_, 0666 & ~current_umask());  // as an ordinary new file, not mkostemp's 0600
    staged_ = name.data();
    return true;
}

bool staged_output::make_folder(const std::string &path, std::string &why) {
    final_ = path;
    folder_ = true;
    std::string pattern = staged_name(path);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        why = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    chmod(name.data(), 0777 & ~current_umask());
    staged_ = name.data();
    return true;
}

bool staged_output::commit(bool force, std::string &why) {
    if (!free_to_replace(final_, force, why)) return false;
    // Without force, never over something that appeared meanwhile.
    int flags = force ? 0 : RENAME_NOREPLACE;
    if (force && folder_ && fs::is_directory(final_)) {
        std::error_code ec;
        fs::remove_all(final_, ec);  // a frame series of an earlier run, and nothing else
    }
    if (renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, final_.c_str(), flags) != 0) {
        why = final_ + ": " + (errno == EEXIST ? "appeared meanwhile; not replaced" : std::strerror(errno));
        return false;
    }
    staged_.clear();
    return true;
}

long frames_for_keys(const std::string &keys) {
    size_t a = keys.find('a');
    return a == std::string::npos ? static_cast<long>(keys.size()) + 1 : static_cast<long>(a) + 1;
}

bool run_programs(const std::vector<program_run> &runs, const std::string &work,
                  const std::function<bool(std::vector<frame> &frames, std::string &why)> &take,
                  const std::function<void(long done)> &progress, std::string &why) {
    std::vector<child> children(runs.size());
    std::mutex lock;
    const pid_t parent = getpid();
    for (size_t i = 0; i < runs.size(); i++) {
        child &c = children[i];
        const std::string tag = std::to_string(i + 1);
        c.capture = work + "/capture-" + tag;
        c.out = work + "/out-" + tag + ".txt";
        c.err = work + "/err-" + tag + ".txt";
        c.pid = fork();
        if (c.pid < 0) {
            why = std::string("cannot start ") + runs[i].name + ": " + std::strerror(errno);
            end_children(children, lock);
            return false;
        }
        if (c.pid == 0) {
            // SIGKILL when the tool ends: a program it paused would not act on another signal.
            prepare_program_child(parent, SIGKILL);
            // A process group of its own, whose parent, the tool, is always in another: a group
            // shared with the tool is orphaned where the tool's parent is in another session (a
            // service, setsid), and there a program ending while another is paused would have
            // the system send the whole group SIGHUP. The tool passes on the stop signals itself.
            setpgid(0, 0);
            int in = open("/dev/null", O_RDONLY);
            int out = open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
            if (chdir(runs[i].scene.c_str()) != 0) {
                std::fprintf(stderr, "cannot enter %s: %s\n", runs[i].scene.c_str(), std::strerror(errno));
                _exit(127);
            }
            setenv("TESK_VIDEO", "headless", 1);
            setenv("TESK_KEYS", runs[i].keys.c_str(), 1);
            setenv("TESK_CAPTURE", c.capture.c_str(), 1);
            execl(runs[i].executable.c_str(), runs[i].executable.c_str(), static_cast<char *>(nullptr));
            std::fprintf(stderr, "cannot run %s: %s\n", runs[i].executable.c_str(), std::strerror(errno));
            _exit(127);
        }
    }

    // Ctrl+Z stops the programs with the tool, through the pacer (see terminal_stop).
    struct sigaction on_tstp {
    }, before_tstp{};
    on_tstp.sa_handler = on_terminal_stop;
    on_tstp.sa_flags = SA_RESTART;
    sigemptyset(&on_tstp.sa_mask);
    sigaction(SIGTSTP, &on_tstp, &before_tstp);
    struct tstp_restore {
        struct sigaction &before;
        ~tstp_restore() { sigaction(SIGTSTP, &before, nullptr); }
    } restore{before_tstp};
    pacer pace(children, lock);
    auto stop = [&] {
        pace.finish();
        end_children(children, lock);
        return false;
    };
    std::vector<frame> frames(runs.size());
    for (long k = 1;;) {
        if (stop_signal) {
            why = "interrupted";
            return stop();
        }
        auto failed = [](const child &c) { return c.exited && !(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0); };
        for (size_t first = 0; first < children.size(); first++) {
            child &c = children[first];
            reap(c, lock);
            if (failed(c)) {
                // A scene that stops one program usually stops all at once: give the others a
                // moment to end, and name the first of them in the family's order, so that the
                // same scene always gets the same message.
                pace.finish();
                for (child &other : children) {
                    std::lock_guard<std::mutex> hold(lock);
                    if (other.paused && !other.exited) kill(other.pid, SIGCONT);
                    other.paused = false;
                }
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                for (bool running = true; running && std::chrono::steady_clock::now() < until;) {
                    running = false;
                    for (child &other : children) running |= !reap(other, lock);
                    if (running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                size_t i = 0;
                while (!failed(children[i])) i++;
                end_children(children, lock);
                why = runs[i].name + " failed in " + runs[i].scene + " (" + describe_status(children[i].status) + ")";
                std::string printed = head_of(children[i].out) + head_of(children[i].err);
                if (!printed.empty()) why += ":\n" + indented(printed);
                while (!why.empty() && why.back() == '\n') why.pop_back();
                return false;
            }
        }
        // Frame k of a program is whole once its file is there: the capture writes each frame
        // under another name and renames it. After a program ended, all it wrote is there.
        size_t have = 0, ended_without = 0;
        for (const child &c : children) {
            if (exists(c.capture + "/" + capture_name(k)))
                have++;
            else if (c.exited)
                ended_without++;
        }
        if (have == children.size()) {
            for (size_t i = 0; i < children.size(); i++) {
                std::string path = children[i].capture + "/" + capture_name(k);
                if (!read_capture(path, frames[i], why)) return stop();
                unlink(path.c_str());
            }
            pace.taken(k + 1);
            if (!take(frames, why)) return stop();
            if (progress) progress(k);
            k++;
            continue;
        }
        if (ended_without == children.size()) {
            pace.finish();
            if (k == 1) {
                why = runs[0].name + " showed no frame";
                return false;
            }
            return true;
        }
        if (ended_without > 0 && have + ended_without == children.size()) {
            why = "the programs did not show the same number of frames";
            return stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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

void progress_line::end() {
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
