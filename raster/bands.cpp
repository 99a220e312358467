// The cut of a frame into bands of rows: whether a frame is cut at all, where its rows are
// divided among the drawing threads, and whether it is drawn nearest first.
#include "bands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drawing_settings.h"
#include "drawing_threads.h"

namespace raster {

namespace {

// The work of each row in the last frame drawn, pixels and spans.
int32_t row_work[screen_rows];

// Where each band of a frame cut into several counts its rows' work, summed into row_work
// afterwards: counts of their own, on cache lines of their own, so that two bands counting the
// rows beside their boundary do not take one line from each other's core at every row.
struct alignas(64) band_counts {
    int32_t rows[screen_rows];
};
band_counts band_work[most_threads];

// A frame with at least this much work (row_work's units: a pixel each, span_work a span) is worth
// cutting into bands when frames come back to back (the threads then spin for the next frame
// rather than sleep): a lighter one draws on one thread in less time than waking the threads,
// listing the triangles' rows and the second round for the copy take. Decided by the frame's size,
// not by how long one frame took: the clock only says, afterwards, whether the bands paid (see
// unpaid_limit).
constexpr int64_t worth_cutting = 8000;
// At a display's pace the threads sleep between frames and are woken for each: only frames whose
// drawing dwarfs that waking are worth it.
constexpr int64_t worth_cutting_paced = 2000000;

// Frames drawn on one thread after bands that did not beat the last frame on one thread: the
// machine's other cores may be busy, or the frame too light. Drawn in bands, a frame in this many
// is drawn on one thread again, to see how long that takes now.
constexpr int back_off_frames = 1024;
// Banded frames in a row no faster than one thread before the bands are given up.
constexpr int unpaid_limit = 8;

struct thread_choice {
    int threads;
    bool forced;
};

thread_choice choice_of(int threads) {
#ifdef __EMSCRIPTEN__
    (void)threads;
    return thread_choice{1, false};  // no threads in the browser build, whatever is asked
#else
    if (threads > 0) return thread_choice{std::min(threads, most_threads), true};
    return thread_choice{cores_available(), false};
#endif
}

thread_choice &choice() {
    static thread_choice c = choice_of(0);
    return c;
}

// The last frames' drawing: how long it took on one thread all told, and how long the caller
// went between the end of one frame's drawing and the start of the next.
struct frame_history {
    // Bands: the time of the last frame drawn on one thread, frames drawn in bands since then,
    // and frames still to draw on one thread after bands that did not pay.
    clock_type::duration single_work{};
    int banded_frames = 0;
    int single_frames = 0;
    int unpaid_frames = 0;  // banded frames in a row that were no faster than one thread
    // Nearest first: whether frames are drawn so, and frames since the geometry was looked at.
    bool nearest_first = false;
    int since_overdraw_check = 0;
    int64_t counted_work = 0;  // the last frame's row_work, all rows
    clock_type::duration gap = clock_type::duration::max();
    clock_type::time_point ended{};
    bool known = false;
};
frame_history history;

// Whether frames are drawn nearest first, as the settings ask.
coverage_choice coverage_setting = coverage_choice::automatic;

// The columns taken in each row of a frame drawn nearest first.
row_coverage coverage[screen_rows];

}  // namespace

int64_t overdraw_percent(const sort_face *faces) {
    constexpr int64_t columns = 320;
    int64_t area = 0;  // twice the triangles' areas on the screen, at most
    int64_t left = columns, right = 1, top = screen_rows, bottom = 1;
    for (int i = 0; faces[i].address; i++) {
        const face &f = *faces[i].address;
        const int64_t ax = f.P1->drawx, ay = f.P1->drawy;
        const int64_t bx = f.P2->drawx - ax, by = f.P2->drawy - ay, cx = f.P3->drawx - ax, cy = f.P3->drawy - ay;
        int64_t x0 = std::min({ax, ax + bx, ax + cx}), x1 = std::max({ax, ax + bx, ax + cx});
        int64_t y0 = std::min({ay, ay + by, ay + cy}), y1 = std::max({ay, ay + by, ay + cy});
        x0 = std::max<int64_t>(x0, 1), y0 = std::max<int64_t>(y0, 1);
        x1 = std::min(x1, columns), y1 = std::min<int64_t>(y1, screen_rows);
        if (x1 <= x0 || y1 <= y0) continue;
        // A triangle reaching off the screen counts no more than the part of its box on it. The
        // cross product of 33-bit differences may not fit 64 bits: taken in doubles, it is exact
        // wherever it is below the box, which is all that matters here.
        const double twice = std::fabs(static_cast<double>(bx) * cy - static_cast<double>(by) * cx);
        const int64_t box = 2 * (x1 - x0) * (y1 - y0);
        area += twice < static_cast<double>(box) ? static_cast<int64_t>(twice) : box;
        left = std::min(left, x0), right = std::max(right, x1);
        top = std::min(top, y0), bottom = std::max(bottom, y1);
    }
    if (right <= left || bottom <= top) return 0;
    return 100 * area / (2 * (right - left) * (bottom - top));
}

namespace {

// Drawn nearest first, a pixel costs a look at the columns taken, and a span one more; that pays
// where the triangles lie over each other this much (the triangles' area, in percent of the box
// around them all, which is never less than what they cover).
constexpr int64_t nearest_first_overdraw = 150;
// How often the geometry is looked at again: it changes little from one frame of a spin to the
// next, and the look walks the whole draw list.
constexpr int overdraw_check_frames = 16;

// Frames closer together than this count as back to back.
constexpr std::chrono::microseconds back_to_back{1000};
// The shortest spin for the next frame when frames come back to back.
constexpr std::chrono::microseconds spin_at_least{200};

// The rows each triangle of the frame's draw list reaches, for the bands to pass over the ones
// outside them unread; the caller's core has the corners in its cache, having just projected them.
std::vector<row_extent> extents;

// Lists the extents, and says which vertices the list's faces name, from the lowest to the highest.
void list_extents(const sort_face *faces, const vertex *&lowest, const vertex *&highest) {
    int count = 0;
    while (faces[count].address) count++;
    extents.resize(static_cast<size_t>(count));
    row_extent *out = extents.data();
    auto clamped = [](int32_t y) { return static_cast<int16_t>(y < 0 ? 0 : y > screen_rows ? screen_rows : y); };
    lowest = highest = count > 0 ? faces[0].address->P1 : nullptr;
    for (int i = 0; i < count; i++) {
        const face &f = *faces[i].address;
        const vertex *P1 = f.P1, *P2 = f.P2, *P3 = f.P3;
        lowest = std::min({lowest, P1, P2, P3});
        highest = std::max({highest, P1, P2, P3});
        const int32_t a = P1->drawy, b = P2->drawy, c = P3->drawy;
        out[i] = {clamped(std::min({a, b, c})), clamped(std::max({a, b, c}))};
    }
}

// The time each band's thread took for a unit of work in the recent frames cut into bands, in
// nanoseconds, 0 until measured. The cores of a shared machine are not all as fast as each other
// (other work takes turns on them), and each band is drawn by the same thread every frame: the
// next cut gives a slower one fewer rows. Only where the rows are cut
// depends on it, never a pixel.
double band_pace[most_threads];

// What the measured paces may move a band's share of the work, at most, either way: one frame's
// hiccup on one core (the thread taken off it a while) must not empty its band.
constexpr double pace_limit = 3;

// What row y weighs in the cut, and in each band's measured pace: its work in the last frame,
// and a little besides.
inline int64_t row_weight(int y) { return int64_t{row_work[y]} + 1; }

// Cuts rows 1 .. 199 into n bands by the last frame's row_work, each band's share of the work as
// its thread's pace allows; every row weighs a little besides, and every band gets at least one row.
void cut(band *bands, int n) {
    int64_t total = 0;
    for (int y = 1; y < screen_rows; y++) total += row_weight(y);
    // Shares inversely as the paces, all equal until every band's pace is known.
    double share[most_threads], shares = 0, fastest = 0;
    bool known = true;
    for (int b = 0; b < n; b++) known &= band_pace[b] > 0;
    for (int b = 0; b < n; b++) fastest = std::max(fastest, known ? 1 / band_pace[b] : 1);
    for (int b = 0; b < n; b++) {
        share[b] = std::max(known ? 1 / band_pace[b] : 1, fastest / pace_limit);
        shares += share[b];
    }
    double reached = 0;
    int64_t sum = 0;
    int y = 1;
    for (int b = 0; b < n - 1; b++) {
        bands[b].top = y;
        reached += share[b];
        const int64_t goal = static_cast<int64_t>(static_cast<double>(total) * (reached / shares));
        do {
            sum += row_weight(y);
            y++;
        } while (y < screen_rows - (n - 1 - b) && sum < goal);
        bands[b].bottom = y;
    }
    bands[n - 1].top = y;
    bands[n - 1].bottom = screen_rows;
}

}  // namespace

namespace {

// The bands of the last frame drawn, while it was drawn in several: the rows each thread wrote.
band drawn_bands[most_threads];
int drawn_band_count = 1;
clock_type::duration drawn_spin{};

struct rows_copy {
    unsigned char *shown, *frame;
    const unsigned char *background;
};

}  // namespace

bool copy_in_bands(unsigned char *shown, unsigned char *frame, const unsigned char *background) {
    if (drawn_band_count < 2) return false;
    const rows_copy copy{shown, frame, background};
    job j;
    j.context = &copy;
    j.draw = [](const void *context, band rows) {
        const rows_copy &c = *static_cast<const rows_copy *>(context);
        const size_t from = static_cast<size_t>(rows.top) * 320,
                     bytes = static_cast<size_t>(rows.bottom - rows.top) * 320;
        std::memcpy(c.shown + from, c.frame + from, bytes);
        std::memcpy(c.frame + from, c.background + from, bytes);
    };
    for (int b = 0; b < drawn_band_count; b++) j.bands[b] = drawn_bands[b];
    j.bands[0].top = 0;  // row 0, never drawn, is copied too
    run_on_threads(j, drawn_band_count, drawn_spin);
    drawn_band_count = 1;
    return true;
}

int drawing_threads() { return choice().threads; }

void use_band_settings(int threads, coverage_choice nearest_first) {
    choice() = choice_of(threads);
    coverage_setting = nearest_first;
}

void run_in_bands(const sort_face *faces, void (*prepare)(const void *, const vertex *, const vertex *),
                  void (*draw)(const void *, band), const void *context) {
    const thread_choice &c = choice();
    const clock_type::time_point start = clock_type::now();
    if (history.known) history.gap = start - history.ended;
    int n = c.threads;
    if (!c.forced && n > 1) {
        const bool paced = history.gap >= back_to_back;
        const bool heavy = history.counted_work >= (paced ? worth_cutting_paced : worth_cutting);
        if (!history.known || history.single_frames > 0 || !heavy ||
            (history.banded_frames > 0 && history.banded_frames % back_off_frames == 0))
            n = 1;
        if (history.single_frames > 0) history.single_frames--;
        if (n == 1) history.banded_frames = 0;
    }
    const coverage_choice cover = coverage_setting;
    bool nearest_first = cover == coverage_choice::always;
    if (cover == coverage_choice::automatic) {
        if (history.since_overdraw_check == 0)
            history.nearest_first = overdraw_percent(faces) >= nearest_first_overdraw;
        history.since_overdraw_check = (history.since_overdraw_check + 1) % overdraw_check_frames;
        nearest_first = history.nearest_first;
    }
    job j;
    j.draw = draw;
    j.context = context;
    if (n == 1)
        j.bands[0] = band{};
    else
        cut(j.bands, n);
    // The rows' work, by which the next frame is cut, and which says whether it is worth cutting.
    const bool count_work = c.threads > 1;
    for (int b = 0; b < n; b++) {
        j.bands[b].work = !count_work ? nullptr : n == 1 ? row_work : band_work[b].rows;
        j.bands[b].covered = nearest_first ? coverage : nullptr;
    }
    if (n > 1) {
        const vertex *lowest, *highest;
        list_extents(faces, lowest, highest);
        prepare(context, lowest, highest);
        for (int b = 0; b < n; b++) j.bands[b].extents = extents.data();
    }
    for (int y = 0; y < screen_rows; y++) row_work[y] = 0;
    if (n > 1)
        for (int b = 0; b < n; b++) std::memset(band_work[b].rows, 0, sizeof band_work[b].rows);
    if (nearest_first) std::memset(coverage, 0, sizeof coverage);
    if (n == 1) {
        draw(context, j.bands[0]);
        drawn_band_count = 1;
        history.single_work = clock_type::now() - start;
    } else {
        // The helpers spin for the next frame a little longer than the last gap took, if frames
        // come back to back; otherwise they sleep at once.
        clock_type::duration spin = clock_type::duration::zero();
        if (history.gap < back_to_back) spin = std::max<clock_type::duration>(4 * history.gap, spin_at_least);
        run_on_threads(j, n, spin);
        const clock_type::duration took = clock_type::now() - start;
        for (int b = 0; b < n; b++) {
            drawn_bands[b] = j.bands[b];
            int64_t work = 0;
            for (int y = j.bands[b].top; y < j.bands[b].bottom; y++) {
                row_work[y] = band_work[b].rows[y];
                work += row_weight(y);
            }
            // Smoothed over the last few frames.
            const double pace = std::chrono::duration<double, std::nano>(j.took[b]).count() / static_cast<double>(work);
            band_pace[b] = band_pace[b] > 0 ? 0.75 * band_pace[b] + 0.25 * pace : pace;
        }
        drawn_band_count = n;
        drawn_spin = spin;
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
    history.counted_work = 0;
    if (count_work)
        for (int y = 0; y < screen_rows; y++) history.counted_work += row_work[y];
    history.ended = clock_type::now();
    history.known = true;
}

}  // namespace raster
