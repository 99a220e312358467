// Options, frame choice and output of tesk-record and tesk-compare.
#include "record_cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <numeric>

#include "family.h"
#include "indexed_png.h"
#include "long_option.h"

#ifndef TESK_VERSION
#define TESK_VERSION "unknown"
#endif

// Four seconds at 70 frames a second: a spin about the horizontal and the vertical axis started
// in the first two frames, then 277 frames of no key, and the "a" that ends the run.
const std::string default_keys = "gh" + std::string(277, '.') + "a";

namespace {

// The tail must be given in lower case, since only the end of s is lowered: "KNOT.GIF" matches
// ".gif", but nothing would match ".GIF".
bool ends_with(const std::string &s, const std::string &tail) {
    if (s.size() < tail.size()) return false;
    std::string end = s.substr(s.size() - tail.size());
    for (auto &c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == tail;
}

// Only says the problem and returns the status, so that a caller can end with "return usage(...)";
// it does not exit by itself.
int usage(const std::string &tool, const std::string &problem) {
    std::cerr << tool << ": " << problem << "\nTry '" << tool << " --help'.\n";
    return record_usage;
}

}  // namespace

std::string family_list(const std::string &last_join) {
    std::string list;
    // The first name is tested before the last, so a table of one gets no joiner at all; with
    // more, last_join takes the place of the comma: "a, b or c".
    for (size_t i = 0; i < std::size(family); i++)
        list += (i == 0 ? "" : i + 1 == std::size(family) ? last_join : ", ") + std::string(family[i].name);
    return list;
}

bool write_stdout(const std::string &text, std::string &why) {
    // Cleared first so that a failure that sets no errno is reported as "write failed", not with
    // the text of some older error. The flush belongs to the test: fwrite may only fill the
    // buffer, and a full disk or a closed pipe then shows in fflush.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
    why = std::string("standard output: cannot be written (") + (errno ? std::strerror(errno) : "write failed") + ")";
    // The error mark would otherwise stay on the stream after this failure has been reported.
    std::clearerr(stdout);
    return false;
}

// Works in three steps: a pass for help and version, a pass that sorts arguments into options and
// positionals, then checks that need them all together. The order of the last ones matters,
// because --turn rewrites both the keys and the first frame before these are compared.
int parse_record_options(const std::string &tool, const std::string &help, const std::vector<std::string> &names,
                         int argc, char **argv, record_options &o) {
    // A pass of its own, so that help is given wherever it stands, even after a wrong option or
    // where another option's value would be: "--keys --help" prints the help.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i], why;
        if (a == "--help" || a == "-h" || a == "--version") {
            if (write_stdout(a == "--version" ? tool + " " + TESK_VERSION + "\n" : help, why)) return record_ok;
            std::cerr << tool << ": " << why << "\n";
            return record_failed;
        }
    }
    bool keys_given = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // "-" is a positional because it names standard output. An argument with a single dash,
        // such as "-x", is one too, and so is an empty one, which is refused by name further down.
        if (a == "-" || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            o.positionals.push_back(a);
            continue;
        }
        auto [name, value, has_value] = split_long_option(a);
        // Where window_allowed is false, --window fails this test and is reported below as an
        // unknown option.
        if (name == "aspect" || name == "force" || name == "turn" || (name == "window" && o.window_allowed)) {
            if (has_value) return usage(tool, "--" + name + " takes no value");
            (name == "aspect" ? o.aspect : name == "force" ? o.force : name == "turn" ? o.turn : o.window) = true;
            continue;
        }
        // Tested before a value is looked for, so that a misspelt option at the end of the line is
        // called unknown rather than lacking a value.
        if (name != "keys" && name != "keys-file" && name != "rate" && name != "scale" && name != "bin" &&
            name != "from")
            return usage(tool, "unknown option " + a);
        // "--bin=" has a value, the empty one, and does not reach for the next argument. Without
        // "=", the next argument is taken whatever it looks like: "--keys --force" makes "--force"
        // the keys.
        if (!has_value) {
            if (i + 1 >= argc) return usage(tool, "--" + name + " needs a value");
            value = argv[++i];
        }
        if (name == "keys" || name == "keys-file") {
            // One mark for both options, so giving the same one twice is refused as well. For the
            // other options with a value, the last one given wins.
            if (keys_given)
                return usage(tool, "the keys are given twice (--keys and --keys-file are one or the other)");
            keys_given = true;
            std::string why;
            // value is both the path read and the place for the keys. That works because
            // read_keys_file assigns its result last, when it no longer needs the path.
            if (name == "keys-file" && !read_keys_file(value, value, why)) {
                std::cerr << tool << ": " << why << "\n";
                return record_failed;
            }
            if (value.size() > most_keys) return usage(tool, "--" + name + ": at most 100000 keys");
            o.keys = value;
        } else if (name == "rate") {
            if (!whole_number(value, 1, source_rate, o.rate))
                return usage(tool, "--rate: a whole number of frames a second from 1 to 70, not " + value);
            o.rate_given = true;
        } else if (name == "scale") {
            if (!whole_number(value, 1, 8, o.scale))
                return usage(tool, "--scale: a whole number from 1 to 8, not " + value);
            o.scale_given = true;
        } else if (name == "from") {
            // Only a coarse bound, as the keys may still follow on the command line; the
            // comparison with the frames they really show comes at the end. The + 1 is there
            // because a key at index i shows from frame i + 2, so the last of 100000 keys shows
            // from frame 100001.
            if (!whole_number(value, 1, static_cast<long>(most_keys) + 1, o.from))
                return usage(tool, "--from: a frame's number, from 1, not " + value);
        } else {
            o.bin = value;
        }
    }
    // The window shows the run: OUT, which would keep it, may be left out.
    const bool out_left_out = o.window && o.positionals.size() + 1 == names.size();
    // With names PROGRAM, SCENE and OUT, two positionals pass when --window is given, and
    // otherwise only three do.
    if (o.positionals.size() != names.size() && !out_left_out)
        return usage(tool, o.positionals.size() < names.size() ? "missing arguments" : "too many arguments");
    // Goes over what was given, not over names, which is one longer when OUT was left out.
    for (size_t k = 0; k < o.positionals.size(); k++)
        if (o.positionals[k].empty()) return usage(tool, names[k] + " is empty");
    if (o.window && keys_given) return usage(tool, "--window takes its keys from the window; it takes no --keys");
    if (o.window && o.turn) return usage(tool, "--window takes its keys from the window; it takes no --turn");
    // The keys are not known before the run: any first frame may come.
    if (o.window) {
        // A first frame beyond the end of a live run cannot be refused here. It shows up in
        // frame_output::finish, which fails when no frame was kept.
        if (o.from == 0) o.from = 2;
        return -1;
    }
    // Must come before keys_for_turn, which fills o.from: after it, a frame from --from could not
    // be told from the one it chose.
    if (o.turn && o.from != 0) return usage(tool, "--turn chooses the first frame itself; it takes no --from");
    if (o.turn) {
        std::string why;
        if (!keys_for_turn(o.keys, o.keys, o.from, why)) return usage(tool, why);
    }
    // Counted after --turn has put its own keys in place of those given.
    const long shown = frames_for_keys(o.keys);
    // By default the first frame drawn over the picture: the first of all shows the object over
    // palette entry 0, which would flash once a loop.
    if (o.from == 0) o.from = shown >= 2 ? 2 : 1;
    if (o.from > shown)
        return usage(tool, "--from " + std::to_string(o.from) + ": the keys show " + std::to_string(shown) +
                               (shown == 1 ? " frame" : " frames"));
    return -1;
}

// Must be called before frame_output::open, which copies the options and hands the rate to the
// writer. The given marks are needed because the value alone does not tell: --rate 35 for a video
// has to stay 35, though 35 is also the default.
void settle_for_output(output_kind kind, record_options &o) {
    if (kind != output_kind::video) return;
    // A video keeps every frame, and each pixel 2 x 2 so that its 4:2:0 colour is the pixel's own.
    if (!o.rate_given) o.rate = source_rate;
    if (!o.scale_given) o.scale = 2;
}

bool read_keys_file(const std::string &path, std::string &keys, std::string &why) {
    // Non-blocking, so that a FIFO with no writer is refused at once instead of waiting.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        // The message is made before close, which may change errno.
        why = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        why = path + ": not a regular file (the keys are read from a file of them)";
        return false;
    }
    // Room for the most keys, their final line break and one character more, so that a file that
    // is too long is noticed without reading all of it: 100000 keys and a break are 100001 bytes
    // and pass, while 100002 bytes leave at least 100001 keys and are refused.
    std::string text(most_keys + 2, '\0');
    ssize_t n, got = 0;
    // Ends when the buffer is full, at the end of the file (n is 0) or at an error. An interrupted
    // read goes round again, so a negative n after the loop is a real error.
    while (got < static_cast<ssize_t>(text.size()) &&
           ((n = read(fd, text.data() + got, text.size() - static_cast<size_t>(got))) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) got += n;
    // Kept before close can overwrite it.
    const int error = errno;
    close(fd);
    if (n < 0) {
        why = path + ": " + std::strerror(error);
        return false;
    }
    text.resize(static_cast<size_t>(got));
    // Only one break is dropped: "gh\n" gives "gh", while "gh\n\n" still holds a break and is
    // refused below.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.size() > most_keys) {
        why = path + ": more than " + std::to_string(most_keys) + " keys";
        return false;
    }
    if (text.find('\0') != std::string::npos || text.find('\n') != std::string::npos) {
        why = path + ": not a file of keys (it holds a " +
              std::string(text.find('\0') != std::string::npos ? "NUL character" : "line break before its end") + ")";
        return false;
    }
    // Assigned only on success; on a failure the caller's string is as it was.
    keys = text;
    return true;
}

// Adds up the speeds the keys leave, finds the frames after which all three angles are back
// together, and builds keys that play just that long. keys and run_keys may be the same string, as
// parse_record_options passes them, because the input is copied into played before anything is
// written.
bool keys_for_turn(const std::string &keys, std::string &run_keys, long &from, std::string &why) {
    // The spin speeds in steps of pi / 100 radians a frame, and the last key that changes a speed
    // or the lamp.
    long speed[3] = {0, 0, 0};
    long last = -1;
    // The first "a" ends the run, so keys after it never act; with no "a", find gives npos and
    // substr takes them all.
    const std::string played = keys.substr(0, keys.find('a'));
    for (size_t i = 0; i < played.size(); i++) {
        // The first six letters are three pairs, one for each speed: c / 2 picks the speed, and an
        // even c adds a step where an odd one takes it off. "g" is at 2, so speed 1 goes up; "y"
        // is at 5, so speed 2 goes down. The other four change no speed but still move last, as
        // the turn must begin after them.
        const std::string controls = "frgthyko;l";
        const size_t c = controls.find(played[i]);
        if (c == std::string::npos) continue;
        last = static_cast<long>(i);
        if (c < 6) speed[c / 2] += c % 2 == 0 ? 1 : -1;
    }
    // Also so when keys cancel out, as in "gt". Past this point at least one key has acted, so
    // last is 0 or more.
    if (speed[0] == 0 && speed[1] == 0 && speed[2] == 0) {
        why = "--turn: the keys leave the object still, so there is no turn to record";
        return false;
    }
    // Angles come round after a whole number of turns: 200 / gcd(200, speed) frames for each.
    long period = 1;
    // A speed of 8 comes round after 200 / 8 = 25 frames, a speed of 3 only after 200. Each count
    // divides 200, so their least common multiple does too and period never exceeds 200. A speed
    // of 0 is left out, since it sets no period and would divide by nothing useful.
    for (long v : speed)
        if (v != 0) period = std::lcm(period, 200 / std::gcd(200L, std::abs(v)));
    // The key at index i is read after frame i + 1, and its change shows from frame i + 2 on.
    from = last + 2;
    // Keys after the last change are dropped and one turn of waiting follows. There are period - 1
    // dots because the "a" is itself read after the turn's last frame. For "gh", last is 1 and
    // period 200: from is 3 and the run is "gh", 199 dots and "a", 202 keys, so frames 3 to 202
    // are the 200 of one turn.
    run_keys = played.substr(0, static_cast<size_t>(last + 1)) + std::string(static_cast<size_t>(period - 1), '.') +
               "a";
    if (run_keys.size() > most_keys) {
        why = "--turn: the keys and one turn are more than " + std::to_string(most_keys) + " frames";
        return false;
    }
    return true;
}

bool output_kind_of(const std::string &path, bool single_png, bool series, output_kind &kind, std::string &why) {
    if (ends_with(path, ".gif")) {
        kind = output_kind::gif;
        return true;
    }
    if (video_format format; video_format_of(path, format)) {
        kind = output_kind::video;
        return true;
    }
    // Where single_png is false, a .png name goes on to the extension test and is refused, even if
    // a series is allowed.
    if (ends_with(path, ".png") && single_png) {
        kind = output_kind::last_png;
        return true;
    }
    // A name that ends in an extension names a file of some format (knot.mp4): taken for a folder
    // of frames it would surprise, so it is refused, saying what can be written.
    const std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    // A dot that is first or last makes no extension, so ".frames" and "frames." are folders. A
    // path ending in "/" has an empty name here, so "run.1/" is taken as a folder though "run.1"
    // is refused.
    const bool has_extension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    if (series && !has_extension) {
        kind = output_kind::png_series;
        return true;
    }
    why = path + ": the output is " +
          (single_png ? "a .gif, .png, .mp4, .webm or .mkv file, or - for a video stream"
                      : "a .gif, .mp4, .webm or .mkv file, - for a video stream, or a folder for a PNG series (a "
                        "name without an extension)");
    if (has_extension) why += ", not a ." + name.substr(dot + 1) + " file";
    return false;
}

// Every check comes before stage_output, so a refused path leaves nothing made.
bool frame_output::open(const std::string &path, output_kind kind, const record_options &o,
                        const std::vector<run_input> &inputs, std::string &why) {
    path_ = path;
    // "frames/" is the folder frames.
    while (kind == output_kind::png_series && path_.size() > 1 && path_.back() == '/') path_.pop_back();
    kind_ = kind;
    options_ = o;
    if (kind == output_kind::video) video_format_of(path_, video_format_);
    // A stream has no file to protect or to put in place, so it skips the checks and the staging;
    // commit lets it through for the same reason.
    if (to_stdout()) {
        if (isatty(STDOUT_FILENO)) {
            why = "-: standard output is a terminal; - writes a video stream for a player or an encoder (| mpv -)";
            return false;
        }
        return video_.start(video_format_, "", STDOUT_FILENO, "standard output", static_cast<int>(o.rate), why);
    }
    if (!not_an_input(path_, inputs, why) || !free_to_replace(path_, o.force, why) || !output_folder_ready(path_, why))
        return false;
    if (!stage_output(staged_, path_, kind == output_kind::png_series, why)) return false;
    // Nothing to open yet: put writes each picture as its own file in the temporary folder.
    if (kind == output_kind::png_series) return true;
    // The GIF writer takes the staged file's descriptor here; a single PNG takes it only in
    // finish, once the last frame is known.
    if (kind == output_kind::gif) gif_.start(staged_.take_fd(), path_, static_cast<int>(o.rate));
    // The video's libraries open the file by its name.
    if (kind == output_kind::video)
        return video_.start(video_format_, staged_.temporary(), -1, path_, static_cast<int>(o.rate), why);
    return true;
}

bool frame_output::add(const frame &source, std::string &why) {
    // Output frame j shows the source frame on screen at its start, j / rate seconds in: frame
    // k (from 1) is on screen from (k - 1) / 70 to k / 70.
    ++source_frames_;
    // Each frame replaces the one before in last_, so --from and --rate have no effect on a single
    // PNG.
    if (kind_ == output_kind::last_png)
        return put(grown(source, options_.aspect, static_cast<int>(options_.scale)), why);
    // Counted from the first frame kept.
    const long k = source_frames_ - options_.from + 1;
    if (k < 1) return true;
    // Both bounds are k's times in output frames, rounded up. At rate 35, frame 1 gives 0 to 1 and
    // is written, frame 2 gives 1 to 1 and is skipped, frame 3 gives 1 to 2 and is written. One
    // frame's end is the next one's first, so no output frame is missed or doubled, and with a
    // rate of at most 70 a source frame is written once at most.
    const long first = ((k - 1) * options_.rate + source_rate - 1) / source_rate;
    const long end = (k * options_.rate + source_rate - 1) / source_rate;
    for (long j = first; j < end; j++)
        if (!put(options_.aspect || options_.scale > 1
                     ? grown(source, options_.aspect, static_cast<int>(options_.scale))
                     : source,
                 why))
            return false;
    return true;
}

bool frame_output::put(const frame &f, std::string &why) {
    // Counted before writing, so the first picture of a series is 000001.png.
    output_frames_++;
    // Taken from the frame as written, after any growing, since summary reports the size of the
    // output.
    width_ = f.width;
    height_ = f.height;
    switch (kind_) {
    case output_kind::gif: return gif_.add(f, why);
    case output_kind::video: return video_.add(f, why);
    case output_kind::last_png: last_ = f; return true;
    case output_kind::png_series: {
        char name[32];
        std::snprintf(name, sizeof name, "/%06ld.png", output_frames_);
        return write_indexed_png(staged_.temporary() + name, f.pixels.data(), f.width, f.height, f.palette.data(),
                                 &why);
    }
    }
    return false;
}

bool frame_output::finish(std::string &why) {
    // Comes about when the run ended before the first frame to keep, for example a window closed
    // early.
    if (output_frames_ == 0) {
        why = path_ + ": no frames to write";
        return false;
    }
    bool ok = true;
    if (kind_ == output_kind::gif) {
        ok = gif_.finish(why);
    } else if (kind_ == output_kind::video) {
        ok = video_.finish(why);
    } else if (kind_ == output_kind::last_png) {
        std::FILE *f = fdopen(staged_.take_fd(), "wb");
        ok = f &&
             write_indexed_png(f, path_, last_.pixels.data(), last_.width, last_.height, last_.palette.data(), &why);
        // fclose writes what is still buffered, so its failure means an incomplete picture. It is
        // called even after a failed write, to release the file, but then the earlier message is
        // kept.
        if (f && std::fclose(f) != 0 && ok) {
            why = path_ + ": cannot be written";
            ok = false;
        }
    }
    if (!ok) return false;
    struct stat st;
    // Measured under the temporary name, as commit has not yet run. For a series or a stream
    // bytes_ stays 0, and their summaries do not mention it.
    if (kind_ != output_kind::png_series && !to_stdout() && stat(staged_.temporary().c_str(), &st) == 0)
        bytes_ = st.st_size;
    return true;
}

bool frame_output::commit(std::string &why) {
    return to_stdout() || put_output(staged_, path_, kind_ == output_kind::png_series, options_.force, why);
}

void frame_output::take_back() {
    // Without --force, open has refused a path already in use, so what is there now is what commit
    // put there.
    if (!options_.force) staged_.take_back();
}

std::string frame_output::summary() const {
    char text[640];
    // Length at the output rate: the default keys keep frames 2 to 280, which at 35 a second make
    // 140 frames, 4.00 s.
    double seconds = static_cast<double>(output_frames_) / static_cast<double>(options_.rate);
    // What of the run was kept: the frames shown, and those the output begins and ends with.
    char kept[128];
    std::snprintf(kept, sizeof kept, "frames %ld to %ld of the %ld shown", options_.from, source_frames_,
                  source_frames_);
    // Indexed by the value of video_format, so the order must follow that enumeration.
    const char *const video_names[] = {"H.264 in MP4", "VP9 in WebM", "lossless FFV1 in Matroska",
                                       "a YUV4MPEG2 stream"};
    if (kind_ == output_kind::gif)
        std::snprintf(text, sizeof text,
                      "%s: %d x %d, %ld frames at %ld a second (%.2f s; %s) in %ld images (unchanged frames merged), "
                      "%ld bytes",
                      path_.c_str(), width_, height_, output_frames_, options_.rate, seconds, kept,
                      gif_.images_written(), bytes_);
    else if (kind_ == output_kind::png_series)
        std::snprintf(text, sizeof text,
                      "%s: %d x %d, %ld frames at %ld a second (%.2f s; %s), 000001.png to %06ld.png", path_.c_str(),
                      width_, height_, output_frames_, options_.rate, seconds, kept, output_frames_);
    else if (kind_ == output_kind::video && to_stdout())
        std::snprintf(text, sizeof text, "standard output: %d x %d, %ld frames at %ld a second (%.2f s; %s), %s",
                      width_, height_, output_frames_, options_.rate, seconds, kept,
                      video_names[static_cast<int>(video_format_)]);
    else if (kind_ == output_kind::video)
        std::snprintf(text, sizeof text, "%s: %d x %d, %ld frames at %ld a second (%.2f s; %s), %s, %ld bytes",
                      path_.c_str(), width_, height_, output_frames_, options_.rate, seconds, kept,
                      video_names[static_cast<int>(video_format_)], bytes_);
    else
        std::snprintf(text, sizeof text, "%s: %d x %d, the last of %ld frames, %ld bytes", path_.c_str(), width_,
                      height_, source_frames_, bytes_);
    return text;
}

int record_failure(const std::string &tool, const std::string &why) {
    std::cerr << tool << ": " << why << "\n";
    // A stop signal decides the status whatever the message says: 130 after SIGINT, which is 2.
    return stop_signal ? 128 + stop_signal : record_failed;
}

int record_runs(const std::string &tool, const std::string &what, const std::vector<program_run> &runs,
                const std::string &path, output_kind kind, const record_options &o,
                const std::function<bool(std::vector<frame> &frames, frame_output &output, std::string &why)> &take,
                const live_keys *live) {
    // Before the output is opened, so that from here a Ctrl+C only sets stop_signal and the
    // function returns in the ordinary way, with its locals destroyed.
    catch_stop_signals();
    frame_output output;
    std::string why;
    const bool writes = !path.empty();
    if (writes && !output.open(path, kind, o, run_inputs(runs), why)) return record_failure(tool, why);
    // When start fails, stop is not called: there was no run to end.
    if (live && !live->start(why)) return record_failure(tool, why);
    progress_line progress(tool + ": " + what, frames_for_keys(o.keys));
    auto take_all = [&](std::vector<frame> &frames, std::string &w) { return take(frames, output, w); };
    bool ran = live ? run_programs(runs, take_all, nullptr, why, live->key)
                    : run_programs(
                          runs, take_all, [&](long done) { progress.update(done); }, why);
    progress.finish();
    if (live) {
        std::string lost;
        // Called after a failed run too. What it reports as lost counts only if the run itself
        // went well, so the first cause is the one told.
        const bool kept = live->stop(lost);
        if (ran && !kept) {
            ran = false;
            why = lost;
        }
    }
    // Success without an output ends here. A failed or stopped run goes on to the test below,
    // whose first two conditions hold it back before finish or commit touches an output that may
    // never have been opened.
    if (ran && !stop_signal && !writes) return record_ok;
    // With the video on standard output, the line goes to standard error, after the progress.
    auto say = [&](const std::string &line) {
        if (!output.to_stdout()) return write_stdout(line, why);
        std::cerr << line;
        return true;
    };
    // The summary only once the output is in place; one that cannot be said takes it back, as a
    // run that cannot say it succeeded has not.
    if (!ran || stop_signal || !output.finish(why) || stop_signal || !output.commit(why))
        return record_failure(tool, stop_signal && why.empty() ? "interrupted" : why);
    // A signal that arrives while the line is being written fails the run as well. The text
    // "interrupted" is used only when nothing has set why, so a more exact message is not lost.
    if (!say(output.summary() + "\n") || stop_signal) {
        output.take_back();
        return record_failure(tool, stop_signal && why.empty() ? "interrupted" : why);
    }
    return record_ok;
}
