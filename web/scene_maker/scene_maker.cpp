// The page's scene maker: what `tesk-scene new` makes, with the page's choice of sources, handed
// to the page rather than written to a folder; its messages go to the page line by line as
// they come, so that the page can show the progress and tell which step is at work.
#include <emscripten.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "scene_sources.h"

namespace {

// clang-format off
EM_JS(void, js_line, (int to_err, const char *text), {
    Module.teskLine(to_err ? 'err' : 'out', UTF8ToString(text));
});

EM_JS(void, js_file, (const char *name, const char *bytes, size_t size), {
    Module.teskFile(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size));
});
// clang-format on

// Hands every whole line written to it to the page.
class line_buffer : public std::streambuf {
public:
    explicit line_buffer(bool to_err) : to_err_(to_err) {}
    ~line_buffer() override {
        if (!line_.empty()) send();
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (traits_type::to_char_type(c) == '\n')
            send();
        else
            line_ += traits_type::to_char_type(c);
        return c;
    }

    std::streamsize xsputn(const char *s, std::streamsize n) override {
        for (std::streamsize k = 0; k < n; k++) overflow(traits_type::to_int_type(s[k]));
        return n;
    }

private:
    void send() {
        js_line(to_err_, line_.c_str());
        line_.clear();
    }

    bool to_err_;
    std::string line_;
};

}  // namespace

// Makes the scene of the mesh file (in the current folder) with the palette and background given
// (a built-in name or a file; empty for new's defaults). The exit status of new: 0 when the
// files have been handed over, 1 with the problem reported.
extern "C" EMSCRIPTEN_KEEPALIVE int tesk_make_scene(const char *mesh, const char *palette, const char *background) {
    line_buffer out_lines(false), err_lines(true);
    std::ostream out(&out_lines), err(&err_lines);
    console c{out, err};
    new_options o;
    o.mesh = mesh;
    if (*palette) o.palette = palette;
    if (*background) o.background = background;
    std::vector<output_file> files;
    // Nothing is written, so no name can be taken already.
    auto names_free = [](const std::vector<std::string> &) { return true; };
    int status = compose_scene(o, c, names_free, files);
    for (const auto &f : files) js_file(f.path.c_str(), f.bytes.data(), f.bytes.size());
    return status;
}
