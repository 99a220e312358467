// The readers' child process: on malformed files the libraries we call have crashed, aborted,
// spun for ever, blocked and allocated gigabytes, and none of that may take the tool down, leave
// it waiting or outlive it.
#include "scene_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "launch.h"
#include "scene_files.h"

namespace {

// What the child sends back through the pipe, in this machine's byte order: the magic number,
// then a kind; for a result what the reader's take expects; for a failure a length (32 bits)
// and a text.
constexpr uint32_t magic = 0x4D4B5354;
enum : uint32_t { sent_result = 0, sent_error = 1, sent_out_of_memory = 2 };
constexpr size_t max_error_text = 1000;

void send_text(int fd, uint32_t kind, const std::string &text) {
    uint32_t head[3] = {magic, kind, static_cast<uint32_t>(std::min(text.size(), max_error_text))};
    send(fd, head, sizeof head);
    send(fd, text.data(), head[2]);
}

size_t memory_budget(const import_limits &limits) {
    if (limits.memory_bytes) return limits.memory_bytes;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    size_t half = pages > 0 && page > 0 ? static_cast<size_t>(pages) / 2 * static_cast<size_t>(page) : 0;
    return std::clamp(half, size_t{1} << 30, size_t{4} << 30);
}

// The address space the process has mapped now; what the budget is added to.
size_t mapped_now() {
    unsigned long long pages = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The child's address space limit: the tool's mapping and the budget, or the limit the tool
// runs under (ulimit -v) when that is lower; and what it leaves the reader, for the message.
struct memory_limit {
    rlim_t address_space;
    size_t reader_bytes;
    bool set_outside;  // the tool's own limit is the lower
};

memory_limit child_memory(const import_limits &limits) {
    const size_t mapped = mapped_now();
    const size_t want = mapped + memory_budget(limits);
    rlimit now{};
    if (getrlimit(RLIMIT_AS, &now) == 0 && now.rlim_cur != RLIM_INFINITY && now.rlim_cur < want)
        return {now.rlim_cur, now.rlim_cur > mapped ? static_cast<size_t>(now.rlim_cur) - mapped : 0, true};
    return {want, want - mapped, false};
}

// The child: signals as by default, no life beyond the tool's, limits, the work, and the end.
[[noreturn]] void run_child(pid_t parent, int fd, const import_limits &limits, double seconds,
                            const memory_limit &memory, const std::function<void(int fd)> &work) {
    // The tool's handlers only set a flag, which no one here looks at; killed with the tool,
    // whatever kills it.
    prepare_program_child(parent, SIGKILL);
    if (limits.child_setup) limits.child_setup();
    rlimit address_space{memory.address_space, memory.address_space};
    setrlimit(RLIMIT_AS, &address_space);
    // The parent watches the processor time to the tenth of a second; the kernel's limit, in
    // whole seconds, holds whatever the parent sees.
    auto cpu_seconds = static_cast<rlim_t>(std::ceil(std::max(seconds, 0.001)));
    rlimit cpu{cpu_seconds, cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    try {
        work(fd);
    } catch (const std::bad_alloc &) {
        send_out_of_memory(fd);
    } catch (const std::exception &e) {
        send_failure(fd, e.what());
    }
    _exit(0);
}

// The reader's time as the parent sees it: its processor time, and the time on the clock
// while neither it nor the tool is stopped. A poll that comes back much later than it asked
// was stopped itself (the tool under Ctrl+Z, with its reader) or starved, and counts only the
// slice it asked for.
class reader_time {
public:
    static constexpr auto slice = std::chrono::milliseconds(100);

    reader_time(pid_t child, double seconds, double clock_seconds)
        : child_(child), seconds_(seconds), clock_seconds_(clock_seconds), last_(std::chrono::steady_clock::now()) {
        has_cpu_clock_ = clock_getcpuclockid(child, &cpu_clock_) == 0;
    }

    enum verdict { in_time, late, late_on_clock };

    verdict check() {
        const auto now = std::chrono::steady_clock::now();
        const auto since = std::min<std::chrono::steady_clock::duration>(now - last_, 2 * slice);
        last_ = now;
        if (!stopped()) clock_ += std::chrono::duration<double>(since).count();
        timespec used{};
        if (has_cpu_clock_ && clock_gettime(cpu_clock_, &used) == 0 &&
            static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9 >= seconds_)
            return late;
        return clock_ >= clock_seconds_ ? late_on_clock : in_time;
    }

private:
    // Stopped by a signal, or by a debugger, as /proc shows it; a process /proc does not show is
    // taken as running.
    bool stopped() const {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(child_));
        char text[512] = {};
        std::FILE *f = std::fopen(path, "r");
        if (!f) return false;
        size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        // The state follows the name in parentheses, which may itself hold ") ".
        const char *end = nullptr;
        for (const char *p = text; p < text + n; p++)
            if (*p == ')') end = p;
        return end && end + 2 < text + n && (end[2] == 'T' || end[2] == 't');
    }

    pid_t child_;
    double seconds_, clock_seconds_;
    double clock_ = 0;
    std::chrono::steady_clock::time_point last_;
    clockid_t cpu_clock_{};
    bool has_cpu_clock_ = false;
};

// The parent's end of the pipe, read against the reader's time and the stop flag.
class pipe_input : public reader_input {
public:
    pipe_input(int fd, reader_time &time, const volatile std::sig_atomic_t *stop) : fd_(fd), time_(time), stop_(stop) {}
    reader_time::verdict late = reader_time::in_time;
    int stopped_by = 0;

    bool read(void *data, size_t size) override {
        char *p = static_cast<char *>(data);
        while (size > 0) {
            ssize_t n = next(p, size);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Reads and drops everything up to the end of the data, which comes when the child exits;
    // false when time is up or the reader is stopped first.
    bool drain() {
        char buffer[4096];
        while (next(buffer, sizeof buffer) > 0) {
        }
        return late == reader_time::in_time && !stopped_by;
    }

private:
    // What one read gives once data is there: bytes, 0 at the end, -1 on an error, when late
    // or when stopped. A stop signal interrupts the poll; the short slices bound the wait when
    // it comes just before one.
    ssize_t next(char *p, size_t size) {
        for (;;) {
            if (stop_ && *stop_) {
                stopped_by = *stop_;
                return -1;
            }
            if ((late = time_.check()) != reader_time::in_time) return -1;
            pollfd pfd{fd_, POLLIN, 0};
            int ready = poll(&pfd, 1, static_cast<int>(reader_time::slice.count()));
            if (ready < 0 && errno != EINTR) return -1;
            if (ready <= 0) continue;
            ssize_t n = ::read(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    int fd_;
    reader_time &time_;
    const volatile std::sig_atomic_t *stop_;
};

// Printable characters only: the libraries' messages quote pieces of the file.
std::string printable(const std::string &text) {
    std::string s;
    for (unsigned char c : text) s += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    while (!s.empty() && (s.back() == ' ' || s.back() == '?')) s.pop_back();
    return s;
}

std::string out_of_memory(const memory_limit &memory) {
    return "the reader ran out of memory (it may use " + std::to_string(memory.reader_bytes >> 20) + " MB" +
           (memory.set_outside ? ", what the address-space limit (ulimit -v) leaves it" : "") + ")";
}

// What the child sent: a result taken (true), or why not.
bool receive(pipe_input &in, const std::function<bool(reader_input &in, std::string &why)> &take,
             const memory_limit &memory, std::string &why) {
    uint32_t head[2] = {};
    if (!in.read(head, sizeof head) || head[0] != magic) return false;
    if (head[1] == sent_error || head[1] == sent_out_of_memory) {
        uint32_t length = 0;
        std::string text(max_error_text, '\0');
        if (!in.read(&length, sizeof length) || length > max_error_text || !in.read(text.data(), length)) return false;
        text.resize(length);
        why = head[1] == sent_out_of_memory ? out_of_memory(memory) : printable(text);
        return false;
    }
    return head[1] == sent_result && take(in, why);
}

std::string how_it_ended(int status, const pipe_input &in, double seconds, double clock_seconds) {
    if (in.stopped_by) return std::string("the reader was stopped (") + strsignal(in.stopped_by) + ")";
    char text[32];
    if (in.late == reader_time::late_on_clock) {
        std::snprintf(text, sizeof text, "%g", clock_seconds);
        return std::string("the reader took longer than ") + text + " s on the clock";
    }
    std::snprintf(text, sizeof text, "%g", seconds);
    if (in.late == reader_time::late || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
        return std::string("the reader took longer than ") + text + " s";
    if (WIFSIGNALED(status))
        return "the reader crashed (signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status)) +
               ")";
    return "the reader stopped without a result (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace

double reader_seconds(unsigned long long file_bytes) {
    return std::min(60.0, 5 + std::round(2.0 * static_cast<double>(file_bytes) / (1 << 20)));
}

bool send(int fd, const void *data, size_t size) { return write_fully(fd, data, size); }

bool begin_result(int fd) {
    uint32_t head[2] = {magic, sent_result};
    return send(fd, head, sizeof head);
}

void send_failure(int fd, const std::string &text) { send_text(fd, sent_error, text); }

void send_out_of_memory(int fd) { send_text(fd, sent_out_of_memory, ""); }

bool read_in_child(const import_limits &limits, unsigned long long file_bytes, const std::function<void(int fd)> &work,
                   const std::function<bool(reader_input &in, std::string &why)> &take, std::string &why) {
    const double seconds = limits.seconds > 0 ? limits.seconds : reader_seconds(file_bytes);
    const double clock_seconds = limits.clock_seconds > 0 ? limits.clock_seconds : 10 * seconds;
    if (limits.stop && *limits.stop) {
        why = std::string("the reader was stopped (") + strsignal(*limits.stop) + ")";
        return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        why = std::string("cannot start the reader (") + std::strerror(errno) + ")";
        return false;
    }
    const memory_limit memory = child_memory(limits);
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        why = std::string("cannot start the reader (") + std::strerror(errno) + ")";
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        close(ends[0]);
        run_child(parent, ends[1], limits, seconds, memory, work);
    }
    close(ends[1]);
    reader_time time(child, seconds, clock_seconds);
    pipe_input in(ends[0], time, limits.stop);
    std::string reported;
    bool got = receive(in, take, memory, reported);
    // The end of the data is the child's exit; one that is still at work when time is up, or
    // when the tool is asked to stop, is stopped.
    if (!in.drain()) kill(child, SIGKILL);
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool clean_end = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (got && clean_end && !in.stopped_by) return true;
    why = !reported.empty() && clean_end && !in.stopped_by ? reported
                                                           : how_it_ended(status, in, seconds, clock_seconds);
    return false;
}
