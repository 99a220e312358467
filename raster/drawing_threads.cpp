// The drawing threads: a pool of helpers beside the caller's thread, each drawing one band of a
// frame and then waiting for the next frame.
#include "drawing_threads.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace raster {

namespace {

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

    int helpers() const { return static_cast<int>(helpers_.size()); }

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

}  // namespace

void run_on_threads(job &j, int bands, clock_type::duration spin) {
    static std::unique_ptr<drawing_pool> pool;
    if (!pool || pool->helpers() != bands - 1) {
        pool.reset();
        pool = std::make_unique<drawing_pool>(bands - 1);
    }
    pool->run(j, bands, spin);
}

#ifndef __EMSCRIPTEN__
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

}  // namespace raster
