// The native reader: assimp in a child process. On malformed files assimp has crashed,
// aborted, spun for ever and allocated gigabytes, and none of that may take the tool down or
// leave it waiting.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "scene_import.h"

namespace {

// What the child sends back through the pipe, in this machine's byte order: the magic number,
// then a kind; for a mesh the point and triangle counts (64 bits each), the points (three
// floats each) and the triangles (three 32-bit indices each); for a failure a length (32 bits)
// and a text.
constexpr uint32_t magic = 0x4D4B5354;
enum : uint32_t { sent_mesh = 0, sent_error = 1, sent_out_of_memory = 2 };
constexpr size_t max_error_text = 1000;

bool write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void send_text(int fd, uint32_t kind, const std::string &text) {
    uint32_t head[3] = {magic, kind, static_cast<uint32_t>(std::min(text.size(), max_error_text))};
    write_all(fd, head, sizeof head);
    write_all(fd, text.data(), head[2]);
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

// The child: limits, assimp, the triangles into the pipe, and the end.
[[noreturn]] void read_in_child(const std::string &path, int fd, const import_limits &limits, size_t budget) {
    if (limits.child_setup) limits.child_setup();
    rlimit memory{mapped_now() + budget, mapped_now() + budget};
    setrlimit(RLIMIT_AS, &memory);
    auto seconds = static_cast<rlim_t>(std::ceil(std::max(limits.seconds, 0.001)));
    rlimit cpu{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGPIPE, SIG_DFL);
    try {
        Assimp::Importer importer;
        // Points and lines are dropped: only triangles can be shown.
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        const aiScene *scene = importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_Triangulate |
                                                           aiProcess_PreTransformVertices | aiProcess_SortByPType);
        if (!scene) {
            std::string error = importer.GetErrorString();
            if (error.find("bad_alloc") != std::string::npos)
                send_text(fd, sent_out_of_memory, error);
            else
                send_text(fd, sent_error, error.empty() ? "not a mesh file assimp knows" : error);
            _exit(0);
        }
        uint64_t points = 0, triangles = 0;
        for (unsigned k = 0; k < scene->mNumMeshes; k++) {
            const aiMesh *part = scene->mMeshes[k];
            if (!(part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
            points += part->mNumVertices;
            for (unsigned f = 0; f < part->mNumFaces; f++) triangles += part->mFaces[f].mNumIndices == 3;
        }
        if (points > max_import_points || triangles > max_import_triangles) {
            send_text(fd, sent_error,
                      "holds " + std::to_string(points) + " points and " + std::to_string(triangles) +
                          " triangles; at most " + std::to_string(max_import_points) + " of each are read");
            _exit(0);
        }
        uint32_t head[2] = {magic, sent_mesh};
        uint64_t counts[2] = {points, triangles};
        bool ok = write_all(fd, head, sizeof head) && write_all(fd, counts, sizeof counts);
        std::vector<float> xyz;
        for (unsigned k = 0; k < scene->mNumMeshes && ok; k++) {
            const aiMesh *part = scene->mMeshes[k];
            if (!(part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
            xyz.clear();
            for (unsigned v = 0; v < part->mNumVertices; v++)
                xyz.insert(xyz.end(), {part->mVertices[v].x, part->mVertices[v].y, part->mVertices[v].z});
            ok = write_all(fd, xyz.data(), xyz.size() * sizeof(float));
        }
        uint32_t base = 0;
        std::vector<uint32_t> corners;
        for (unsigned k = 0; k < scene->mNumMeshes && ok; k++) {
            const aiMesh *part = scene->mMeshes[k];
            if (!(part->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
            corners.clear();
            for (unsigned f = 0; f < part->mNumFaces; f++) {
                const aiFace &face = part->mFaces[f];
                if (face.mNumIndices != 3) continue;
                for (int c = 0; c < 3; c++) corners.push_back(base + face.mIndices[c]);
            }
            ok = write_all(fd, corners.data(), corners.size() * sizeof(uint32_t));
            base += part->mNumVertices;
        }
    } catch (const std::bad_alloc &) {
        send_text(fd, sent_out_of_memory, "");
    } catch (const std::exception &e) {
        send_text(fd, sent_error, e.what());
    }
    _exit(0);
}

// The parent's end of the pipe, read against a deadline.
class pipe_reader {
public:
    pipe_reader(int fd, std::chrono::steady_clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
    bool late = false;

    // Exactly size bytes, or false at the end of the data, on an error or when time is up.
    bool read(void *data, size_t size) {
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
    // false when time is up first.
    bool drain() {
        char buffer[4096];
        while (next(buffer, sizeof buffer) > 0) {
        }
        return !late;
    }

private:
    // What one read gives once data is there: bytes, 0 at the end, -1 on an error or when late.
    ssize_t next(char *p, size_t size) {
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                late = true;
                return -1;
            }
            pollfd pfd{fd_, POLLIN, 0};
            int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR) return -1;
            if (ready <= 0) continue;
            ssize_t n = ::read(fd_, p, size);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    int fd_;
    std::chrono::steady_clock::time_point deadline_;
};

// Printable characters only: assimp's messages quote pieces of the file.
std::string printable(const std::string &text) {
    std::string s;
    for (unsigned char c : text) s += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    while (!s.empty() && (s.back() == ' ' || s.back() == '?')) s.pop_back();
    return s;
}

// What the child sent: a mesh (true) or why not. The counts are held against the limits and the
// byte counts they imply before anything is allocated; corners must index the points sent.
bool receive(pipe_reader &in, std::vector<float> &xyz, std::vector<uint32_t> &corners, size_t budget,
             std::string &why) {
    uint32_t head[2] = {};
    if (!in.read(head, sizeof head) || head[0] != magic) return false;
    if (head[1] == sent_error || head[1] == sent_out_of_memory) {
        uint32_t length = 0;
        std::string text(max_error_text, '\0');
        if (!in.read(&length, sizeof length) || length > max_error_text || !in.read(text.data(), length)) return false;
        text.resize(length);
        if (head[1] == sent_out_of_memory)
            why = "the reader ran out of memory (it may use " + std::to_string(budget >> 20) + " MB)";
        else
            why = printable(text);
        return false;
    }
    uint64_t counts[2] = {};
    if (head[1] != sent_mesh || !in.read(counts, sizeof counts)) return false;
    if (counts[0] > max_import_points || counts[1] > max_import_triangles) {
        why = "the reader sent back more points or triangles than it may";
        return false;
    }
    xyz.resize(static_cast<size_t>(counts[0]) * 3);
    corners.resize(static_cast<size_t>(counts[1]) * 3);
    if (!in.read(xyz.data(), xyz.size() * sizeof(float)) || !in.read(corners.data(), corners.size() * sizeof(uint32_t)))
        return false;
    for (uint32_t c : corners)
        if (c >= counts[0]) {
            why = "a triangle has a corner outside the point list";
            return false;
        }
    return true;
}

std::string how_it_ended(int status, bool late, const import_limits &limits) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", limits.seconds);
    if (late || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
        return std::string("the reader took longer than ") + seconds + " s";
    if (WIFSIGNALED(status))
        return "the reader crashed (signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status)) +
               ")";
    return "the reader stopped without a result (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

}  // namespace

// Runs the reader in a child and takes what it sends back.
bool read_triangles(const std::string &path, const import_limits &limits, std::vector<float> &xyz,
                    std::vector<uint32_t> &corners, std::string &why) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        why = std::string("cannot start the reader (") + std::strerror(errno) + ")";
        return false;
    }
    const size_t budget = memory_budget(limits);
    pid_t child = fork();
    if (child < 0) {
        why = std::string("cannot start the reader (") + std::strerror(errno) + ")";
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        close(ends[0]);
        read_in_child(path, ends[1], limits, budget);
    }
    close(ends[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(limits.seconds));
    pipe_reader in(ends[0], deadline);
    std::string reported;
    bool got = receive(in, xyz, corners, budget, reported);
    // The end of the data is the child's exit; one that is still at work when time is up is
    // stopped.
    if (!in.drain()) kill(child, SIGKILL);
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool clean_end = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (got && clean_end) return true;
    why = !reported.empty() && clean_end ? reported : how_it_ended(status, in.late, limits);
    xyz.clear();
    corners.clear();
    return false;
}
