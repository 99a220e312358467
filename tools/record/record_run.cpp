// The programs run as child processes with their frames captured, scene folders checked, staged output.
#include "record_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    int status = 0;
    std::string capture, out, err;
};

void end_children(std::vector<child> &children) {
    for (child &c : children)
        if (c.pid > 0 && !c.exited) kill(c.pid, SIGTERM);
    for (child &c : children)
        if (c.pid > 0 && !c.exited) {
            waitpid(c.pid, &c.status, 0);
            c.exited = true;
        }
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
    for (size_t i = 0; i < runs.size(); i++) {
        child &c = children[i];
        const std::string tag = std::to_string(i + 1);
        c.capture = work + "/capture-" + tag;
        c.out = work + "/out-" + tag + ".txt";
        c.err = work + "/err-" + tag + ".txt";
        c.pid = fork();
        if (c.pid < 0) {
            why = std::string("cannot start ") + runs[i].name + ": " + std::strerror(errno);
            end_children(children);
            return false;
        }
        if (c.pid == 0) {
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
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            signal(SIGHUP, SIG_DFL);
            execl(runs[i].executable.c_str(), runs[i].executable.c_str(), static_cast<char *>(nullptr));
            std::fprintf(stderr, "cannot run %s: %s\n", runs[i].executable.c_str(), std::strerror(errno));
            _exit(127);
        }
    }

    std::vector<frame> frames(runs.size());
    for (long k = 1;;) {
        if (stop_signal) {
            end_children(children);
            why = "interrupted";
            return false;
        }
        auto failed = [](const child &c) { return c.exited && !(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0); };
        for (size_t first = 0; first < children.size(); first++) {
            child &c = children[first];
            if (!c.exited && waitpid(c.pid, &c.status, WNOHANG) == c.pid) c.exited = true;
            if (failed(c)) {
                // A scene that stops one program usually stops all at once: give the others a
                // moment to end, and name the first of them in the family's order, so that the
                // same scene always gets the same message.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                for (bool running = true; running && std::chrono::steady_clock::now() < until;) {
                    running = false;
                    for (child &other : children) {
                        if (!other.exited && waitpid(other.pid, &other.status, WNOHANG) == other.pid)
                            other.exited = true;
                        running |= !other.exited;
                    }
                    if (running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                size_t i = 0;
                while (!failed(children[i])) i++;
                end_children(children);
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
                if (!read_capture(path, frames[i], why)) {
                    end_children(children);
                    return false;
                }
                unlink(path.c_str());
            }
            if (!take(frames, why)) {
                end_children(children);
                return false;
            }
            if (progress) progress(k);
            k++;
            continue;
        }
        if (ended_without == children.size()) {
            if (k == 1) {
                why = runs[0].name + " showed no frame";
                return false;
            }
            return true;
        }
        if (ended_without > 0 && have + ended_without == children.size()) {
            end_children(children);
            why = "the programs did not show the same number of frames";
            return false;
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
