// The drawing threads and the cutting of a frame into bands of rows.
#include "bands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace raster {

namespace {

// The work of each row in the last frame drawn, pixels and spans.
int32_t row_work[screen_rows];

constexpr int most_threads = 64;

// Drawing that takes at least this long on one thread is worth cutting into bands when frames
// come back to back (the threads then spin for the next frame rather than sleep). Below that the
// frame's 64000 bytes moving between the cores' caches, there and back for the copy to the
// screen, cost about what the bands save.
constexpr std::chrono::microseconds worth_cutting{80};

// Frames drawn on one thread after bands that did not beat the last frame on one thread: the
// machine's other cores may be busy, or the frame too light. Drawn in bands, a frame in this many
// is drawn on one thread again, to see how long that takes now.
constexpr int back_off_frames = 1024;
// Banded frames in a row no faster than one thread before the bands are given up.
constexpr int unpaid_limit = 8;

using clock_type = std::chrono::steady_clock;

#ifndef __EMSCRIPTEN__
int threads_from_environment(bool &forced) {
    forced = false;
    const char *text = std::getenv("TESK_THREADS");
    if (!text || !*text) return 0;
    char *end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 1 || n > most_threads) {
        std::fprintf(stderr, "TESK_THREADS=%s is not a whole number from 1 to %d; using the processor's cores\n", text,
                     most_threads);
        return 0;
    }
    forced = true;
    return static_cast<int>(n);
}

int cores_available() {
    int n = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int allowed = CPU_COUNT(&set);
        if (allowed > 0 && (n == 0 || allowed < n)) n = allowed;
    }
    if (n < 1) n = 1;
    // More bands gain little (each walks every triangle it crosses, and a frame's drawing is short),
    // and on a shared machine more spinning threads mostly wait for each other.
    return n > 4 ? 4 : n;
}
#endif

struct thread_choice {
    int threads;
    bool forced;
};

const thread_choice &choice() {
    static const thread_choice c = [] {
#ifdef __EMSCRIPTEN__
        return thread_choice{1, false};  // no threads in the browser build, whatever is asked
#else
        bool forced;
        int n = threads_from_environment(forced);
        return thread_choice{forced ? n : cores_available(), forced};
#endif
    }();
    return c;
}

// One frame's drawing as the threads see it.
struct job {
    void (*draw)(const void *, band);
    const void *context;
    band bands[most_threads];
    clock_type::duration took[most_threads];
};

void draw_band(job &j, int b) {
    clock_type::time_point start = clock_type::now();
    j.draw(j.context, j.bands[b]);
    j.took[b] = clock_type::now() - start;
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The threads besides the caller's, started at the first frame that is cut into bands. After
// its band a thread waits for the next frame: spinning for a while when frames have been coming
// back to back (headless), asleep at once when they come at a display's pace, so that a window
// at 70 frames a second costs no spinning between frames.
class drawing_pool {
public:
    explicit drawing_pool(int helpers) {
        for (int i = 0; i < helpers; i++) helpers_.emplace_back([this, i] { serve(i + 1); });
    }

    ~drawing_pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        posted_.notify_all();
        for (std::thread &t : helpers_) t.join();
    }

    // Draws band 0 on the calling thread and bands 1 .. bands - 1 on the others.
    void run(job &j, int bands, clock_type::duration spin) {
        job_ = &j;
        bands_ = bands;
        pending_.store(static_cast<int>(helpers_.size()), std::memory_order_relaxed);
        spin_.store(spin.count(), std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_seq_cst);
        const bool woken = sleepers_.load(std::memory_order_seq_cst) > 0;
        if (woken) {
            std::lock_guard<std::mutex> lock(mutex_);
            posted_.notify_all();
        }
        draw_band(j, 0);
        if (woken) {
            // Threads just woken take a while to start: wait asleep too.
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
            return;
        }
        // The others were spinning and are drawing their bands now: a short wait, spun.
        for (int i = 0; pending_.load(std::memory_order_acquire) != 0; i++) {
            if (i < 20000)
                pause();
            else
                std::this_thread::yield();
        }
    }

private:
    void serve(int index) {
        uint64_t seen = 0;
        for (;;) {
            // Spin for the next frame while frames come back to back, then sleep.
            const clock_type::time_point until = clock_type::now() +
                                                 clock_type::duration(spin_.load(std::memory_order_relaxed));
            for (int i = 0; generation_.load(std::memory_order_acquire) == seen; i++) {
                if ((i & 63) == 0 && clock_type::now() >= until) break;
                pause();
            }
            if (generation_.load(std::memory_order_acquire) == seen) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleepers_.fetch_add(1, std::memory_order_seq_cst);
                posted_.wait(lock, [&] { return stopping_ || generation_.load(std::memory_order_seq_cst) != seen; });
                sleepers_.fetch_sub(1, std::memory_order_relaxed);
                if (stopping_) return;
            }
            seen = generation_.load(std::memory_order_acquire);
            if (index < bands_) draw_band(*job_, index);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // The last band done: the caller may be asleep waiting for it.
                std::lock_guard<std::mutex> lock(mutex_);
                finished_.notify_one();
            }
        }
    }

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    job *job_ = nullptr;
    int bands_ = 0;
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> pending_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<clock_type::rep> spin_{0};
    bool stopping_ = false;
};

drawing_pool &pool() {
    static drawing_pool p(choice().threads - 1);
    return p;
}

// The last frames' drawing: how long it took on one thread all told, and how long the caller
// went between the end of one frame's drawing and the start of the next.
struct frame_history {
    clock_type::duration work{};
    // Bands: the time of the last frame drawn on one thread, frames drawn in bands since then,
    // and frames still to draw on one thread after bands that did not pay.
    clock_type::duration single_work{};
    int banded_frames = 0;
    int single_frames = 0;
    int unpaid_frames = 0;  // banded frames in a row that were no faster than one thread
    // Nearest first: whether this frame is drawn so, the work of the last frame drawn farthest
    // first, frames drawn nearest first since then, and frames still to draw farthest first
    // after nearest first did not pay.
    bool nearest_first = false;
    clock_type::duration farthest_first_work{};
    int nearest_frames = 0;
    int farthest_frames = 0;
    clock_type::duration gap = clock_type::duration::max();
    clock_type::time_point ended{};
    bool known = false;
};
frame_history history;

// Drawing this long farthest first is tried nearest first: it is overdraw, mostly, that makes a
// frame this slow, and nearest first computes each pixel once.
constexpr std::chrono::milliseconds worth_nearest_first{1};
// Drawn nearest first, a frame in this many is drawn farthest first again, unless its triangles
// still lie deep, to see whether that would still be slow; after nearest first did not pay, this
// many frames are drawn farthest first.
constexpr int nearest_first_probe = 4096;

// TESK_COVERAGE: on or 1 draws every frame nearest first, off or 0 none, unset or empty as above.
enum class coverage_choice { automatic, always, never };

coverage_choice coverage_from_environment() {
    const char *text = std::getenv("TESK_COVERAGE");
    if (!text || !*text) return coverage_choice::automatic;
    const std::string t = text;
    if (t == "on" || t == "1") return coverage_choice::always;
    if (t == "off" || t == "0") return coverage_choice::never;
    std::fprintf(stderr, "TESK_COVERAGE=%s is neither on nor off; choosing frame by frame\n", text);
    return coverage_choice::automatic;
}

// The columns taken in each row of a frame drawn nearest first.
row_coverage coverage[screen_rows];

// Whether the triangles of a draw list lie deep over each other: half their bounding boxes on
// the screen add up to several screens. A guess before the first frame is drawn, and now and
// then while frames are drawn nearest first.
bool deep(const sort_face *faces) {
    constexpr int64_t columns = 320;
    constexpr int64_t screens = 4 * (columns - 1) * (screen_rows - 1);
    int64_t area = 0;
    for (int i = 0; faces[i].address && area < 2 * screens; i++) {
        const face &f = *faces[i].address;
        int64_t x0 = f.P1->drawx, x1 = x0, y0 = f.P1->drawy, y1 = y0;
        const vertex *others[2] = {f.P2, f.P3};
        for (const vertex *P : others) {
            x0 = P->drawx < x0 ? P->drawx : x0;
            x1 = P->drawx > x1 ? P->drawx : x1;
            y0 = P->drawy < y0 ? P->drawy : y0;
            y1 = P->drawy > y1 ? P->drawy : y1;
        }
        x0 = x0 < 1 ? 1 : x0, y0 = y0 < 1 ? 1 : y0;
        x1 = x1 > columns ? columns : x1, y1 = y1 > screen_rows ? screen_rows : y1;
        if (x1 > x0 && y1 > y0) area += (x1 - x0) * (y1 - y0);
    }
    return area >= 2 * screens;
}

// Whether the next frame is drawn nearest first, from how the last ones went.
bool next_nearest_first(const frame_history &h, coverage_choice choice, const sort_face *faces) {
    if (choice != coverage_choice::automatic) return choice == coverage_choice::always;
    if (!h.known) return deep(faces);
    if (h.nearest_first)
        return h.work < h.farthest_first_work && (h.nearest_frames % nearest_first_probe != 0 || deep(faces));
    return h.farthest_frames == 0 && h.work >= worth_nearest_first;
}

// Frames closer together than this count as back to back.
constexpr std::chrono::microseconds back_to_back{1000};
// The shortest spin for the next frame when frames come back to back.
constexpr std::chrono::microseconds spin_at_least{200};
// Drawing this long is cut into bands even at a display's pace.
constexpr std::chrono::milliseconds worth_cutting_anyway{3};

// Cuts rows 1 .. 199 into n bands of about equal work by the last frame's row_work; every row
// weighs a little besides, and every band gets at least one row.
void cut(band *bands, int n) {
    int64_t total = 0;
    for (int y = 1; y < screen_rows; y++) total += int64_t{row_work[y]} + 1;
    int64_t sum = 0;
    int y = 1;
    for (int b = 0; b < n - 1; b++) {
        bands[b].top = y;
        const int64_t goal = total * (b + 1) / n;
        do {
            sum += int64_t{row_work[y]} + 1;
            y++;
        } while (y < screen_rows - (n - 1 - b) && sum < goal);
        bands[b].bottom = y;
    }
    bands[n - 1].top = y;
    bands[n - 1].bottom = screen_rows;
}

}  // namespace

int drawing_threads() { return choice().threads; }

void run_in_bands(const sort_face *faces, void (*draw)(const void *, band), const void *context) {
    const thread_choice &c = choice();
    const clock_type::time_point start = clock_type::now();
    if (history.known) history.gap = start - history.ended;
    int n = c.threads;
    if (!c.forced && n > 1) {
        const bool paced = history.gap >= back_to_back;
        const bool heavy = history.work >= (paced ? clock_type::duration(worth_cutting_anyway) : worth_cutting);
        if (!history.known || history.single_frames > 0 || (history.banded_frames == 0 && !heavy) ||
            (history.banded_frames > 0 && history.banded_frames % back_off_frames == 0))
            n = 1;
        if (history.single_frames > 0) history.single_frames--;
        if (n == 1) history.banded_frames = 0;
    }
    static const coverage_choice cover = coverage_from_environment();
    const bool was_nearest_first = history.nearest_first;
    const bool nearest_first = next_nearest_first(history, cover, faces);
    if (was_nearest_first && !nearest_first && history.work >= history.farthest_first_work &&
        cover == coverage_choice::automatic)
        history.farthest_frames = nearest_first_probe;
    if (!was_nearest_first && nearest_first) {
        // Before any frame drawn farthest first, its time is not known: taken as endless.
        history.farthest_first_work = history.known ? history.work : clock_type::duration::max();
        history.nearest_frames = 0;
    }
    history.nearest_first = nearest_first;
    if (nearest_first)
        history.nearest_frames++;
    else if (history.farthest_frames > 0)
        history.farthest_frames--;
    job j;
    j.draw = draw;
    j.context = context;
    if (n == 1)
        j.bands[0] = band{};
    else
        cut(j.bands, n);
    // The rows' work is counted only where the next frames may well be cut into bands.
    const bool count_work = c.threads > 1 && (n > 1 || 4 * history.work >= 3 * worth_cutting);
    for (int b = 0; b < n; b++) {
        j.bands[b].work = count_work ? row_work : nullptr;
        j.bands[b].covered = nearest_first ? coverage : nullptr;
    }
    for (int y = 0; y < screen_rows; y++) row_work[y] = 0;
    if (nearest_first) std::memset(coverage, 0, sizeof coverage);
    if (n == 1) {
        draw(context, j.bands[0]);
        history.work = clock_type::now() - start;
        history.single_work = history.work;
    } else {
        // The helpers spin for the next frame a little longer than the last gap took, if frames
        // come back to back; otherwise they sleep at once.
        clock_type::duration spin = clock_type::duration::zero();
        if (history.gap < back_to_back) spin = std::max<clock_type::duration>(4 * history.gap, spin_at_least);
        pool().run(j, n, spin);
        const clock_type::duration took = clock_type::now() - start;
        // The work as one thread would have had it: the last such frame's, while bands pay.
        history.work = history.single_work;
        history.banded_frames++;
        // The first frame after a pause wakes the sleeping threads and is not judged; nor is one
        // slow frame alone (the machine's other work comes and goes).
        if (history.banded_frames > 1 && 10 * took >= 9 * history.single_work)
            history.unpaid_frames++;
        else
            history.unpaid_frames = 0;
        if (!c.forced && history.unpaid_frames >= unpaid_limit) {
            history.single_frames = back_off_frames;
            history.banded_frames = 0;
            history.unpaid_frames = 0;
        }
    }
    history.ended = clock_type::now();
    history.known = true;
}

}  // namespace raster
