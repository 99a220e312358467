// Options, frame choice and output of tesk-record and tesk-compare.
#include "record_cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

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

bool ends_with(const std::string &s, const std::string &tail) {
    if (s.size() < tail.size()) return false;
    std::string end = s.substr(s.size() - tail.size());
    for (auto &c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == tail;
}

int usage(const std::string &tool, const std::string &problem) {
    std::cerr << tool << ": " << problem << "\nTry '" << tool << " --help'.\n";
    return record_usage;
}

}  // namespace

std::string family_list(const std::string &last_join) {
    std::string list;
    for (size_t i = 0; i < std::size(family); i++)
        list += (i == 0 ? "" : i + 1 == std::size(family) ? last_join : ", ") + std::string(family[i].name);
    return list;
}

bool write_stdout(const std::string &text, std::string &why) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
    why = std::string("standard output: cannot be written (") + (errno ? std::strerror(errno) : "write failed") + ")";
    std::clearerr(stdout);
    return false;
}

int parse_record_options(const std::string &tool, const std::string &help, const std::vector<std::string> &names,
                         int argc, char **argv, record_options &o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i], why;
        if (a == "--help" || a == "-h" || a == "--version") {
            if (write_stdout(a == "--version" ? tool + " " + TESK_VERSION + "\n" : help, why)) return record_ok;
            std::cerr << tool << ": " << why << "\n";
            return record_failed;
        }
    }
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
            o.positionals.push_back(a);
            continue;
        }
        auto [name, value, has_value] = split_long_option(a);
        if (name == "aspect" || name == "force") {
            if (has_value) return usage(tool, "--" + name + " takes no value");
            (name == "aspect" ? o.aspect : o.force) = true;
            continue;
        }
        if (name != "keys" && name != "rate" && name != "scale" && name != "bin")
            return usage(tool, "unknown option " + a);
        if (!has_value) {
            if (i + 1 >= argc) return usage(tool, "--" + name + " needs a value");
            value = argv[++i];
        }
        if (name == "keys") {
            // What one environment variable can carry to the program.
            if (value.size() > 100000) return usage(tool, "--keys: at most 100000 keys");
            o.keys = value;
        } else if (name == "rate") {
            if (!whole_number(value, 1, source_rate, o.rate))
                return usage(tool, "--rate: a whole number of frames a second from 1 to 70, not " + value);
        } else if (name == "scale") {
            if (!whole_number(value, 1, 8, o.scale))
                return usage(tool, "--scale: a whole number from 1 to 8, not " + value);
        } else {
            o.bin = value;
        }
    }
    if (o.positionals.size() != names.size())
        return usage(tool, o.positionals.size() < names.size() ? "missing arguments" : "too many arguments");
    for (size_t k = 0; k < names.size(); k++)
        if (o.positionals[k].empty()) return usage(tool, names[k] + " is empty");
    return -1;
}

bool output_kind_of(const std::string &path, bool single_png, bool series, output_kind &kind, std::string &why) {
    if (ends_with(path, ".gif")) {
        kind = output_kind::gif;
        return true;
    }
    if (ends_with(path, ".png") && single_png) {
        kind = output_kind::last_png;
        return true;
    }
    // A name that ends in an extension names a file of some format (knot.mp4): taken for a folder
    // of frames it would surprise, so it is refused, saying what can be written.
    const std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    const bool has_extension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    if (series && !has_extension) {
        kind = output_kind::png_series;
        return true;
    }
    why = path + ": the output is " +
          (single_png ? "a .gif or a .png file"
                      : "a .gif file, or a folder for a PNG series (a name without an extension)");
    if (has_extension) why += ", not a ." + name.substr(dot + 1) + " file";
    return false;
}

bool frame_output::open(const std::string &path, output_kind kind, const record_options &o,
                        const std::vector<run_input> &inputs, std::string &why) {
    path_ = path;
    // "frames/" is the folder frames.
    while (kind == output_kind::png_series && path_.size() > 1 && path_.back() == '/') path_.pop_back();
    kind_ = kind;
    options_ = o;
    if (!not_an_input(path_, inputs, why) || !free_to_replace(path_, o.force, why) || !output_folder_ready(path_, why))
        return false;
    if (kind == output_kind::png_series) return staged_.make_folder(path_, why);
    if (!staged_.make_file(path_, why)) return false;
    if (kind == output_kind::gif) gif_.start(staged_.take_fd(), path_, static_cast<int>(o.rate));
    return true;
}

bool frame_output::add(const frame &source, std::string &why) {
    // Output frame j shows the source frame on screen at its start, j / rate seconds in: frame
    // k (from 1) is on screen from (k - 1) / 70 to k / 70.
    const long k = ++source_frames_;
    if (kind_ == output_kind::last_png)
        return put(grown(source, options_.aspect, static_cast<int>(options_.scale)), why);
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
    output_frames_++;
    width_ = f.width;
    height_ = f.height;
    switch (kind_) {
    case output_kind::gif: return gif_.add(f, why);
    case output_kind::last_png: last_ = f; return true;
    case output_kind::png_series: {
        char name[32];
        std::snprintf(name, sizeof name, "/%06ld.png", output_frames_);
        return write_indexed_png(staged_.path() + name, f.pixels.data(), f.width, f.height, f.palette.data(), &why);
    }
    }
    return false;
}

bool frame_output::finish(std::string &why) {
    if (output_frames_ == 0) {
        why = path_ + ": no frames to write";
        return false;
    }
    bool ok = true;
    if (kind_ == output_kind::gif) {
        ok = gif_.finish(why);
    } else if (kind_ == output_kind::last_png) {
        std::FILE *f = fdopen(staged_.take_fd(), "wb");
        ok = f &&
             write_indexed_png(f, path_, last_.pixels.data(), last_.width, last_.height, last_.palette.data(), &why);
        if (f && std::fclose(f) != 0 && ok) {
            why = path_ + ": cannot be written";
            ok = false;
        }
    }
    if (!ok) return false;
    struct stat st;
    if (kind_ != output_kind::png_series && stat(staged_.path().c_str(), &st) == 0) bytes_ = st.st_size;
    return true;
}

bool frame_output::commit(std::string &why) { return staged_.commit(options_.force, why); }

std::string frame_output::summary() const {
    char text[512];
    double seconds = static_cast<double>(output_frames_) / static_cast<double>(options_.rate);
    if (kind_ == output_kind::gif)
        std::snprintf(
            text, sizeof text,
            "%s: %d x %d, %ld frames at %ld a second (%.2f s) in %ld images (unchanged frames merged), %ld bytes",
            path_.c_str(), width_, height_, output_frames_, options_.rate, seconds, gif_.images_written(), bytes_);
    else if (kind_ == output_kind::png_series)
        std::snprintf(text, sizeof text, "%s: %d x %d, %ld frames at %ld a second (%.2f s), 000001.png to %06ld.png",
                      path_.c_str(), width_, height_, output_frames_, options_.rate, seconds, output_frames_);
    else
        std::snprintf(text, sizeof text, "%s: %d x %d, the last of %ld frames, %ld bytes", path_.c_str(), width_,
                      height_, source_frames_, bytes_);
    return text;
}

int record_failure(const std::string &tool, const std::string &why) {
    std::cerr << tool << ": " << why << "\n";
    return stop_signal ? 128 + stop_signal : record_failed;
}

int record_runs(const std::string &tool, const std::string &what, const std::vector<program_run> &runs,
                const std::string &path, output_kind kind, const record_options &o,
                const std::function<bool(std::vector<frame> &frames, frame_output &output, std::string &why)> &take) {
    open_standard_descriptors();
    catch_stop_signals();
    frame_output output;
    std::string why;
    if (!output.open(path, kind, o, run_inputs(runs), why)) return record_failure(tool, why);
    progress_line progress(tool + ": " + what, frames_for_keys(o.keys));
    bool ran = run_programs(
        runs, [&](std::vector<frame> &frames, std::string &w) { return take(frames, output, w); },
        [&](long done) { progress.update(done); }, why);
    progress.end();
    if (!ran || stop_signal || !output.finish(why) || !write_stdout(output.summary() + "\n", why) || stop_signal ||
        !output.commit(why))
        return record_failure(tool, stop_signal && why.empty() ? "interrupted" : why);
    return record_ok;
}
