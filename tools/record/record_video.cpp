// The video writer of tesk-record and tesk-compare: the frames' colours in BT.601 Y'CbCr (or RGB
// for FFV1), encoded and muxed with FFmpeg's libavcodec and libavformat, or written as YUV4MPEG2.
#include "record_video.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "write_fully.h"

namespace {

// FFmpeg's own log would print its lines ("[libx264 @ 0x...] ...") among the tools' progress: it is
// kept from standard error, and its last error line is added to the message of the call that failed.
std::mutex log_mutex;
std::string last_log_error;

void log_to_memory(void *context, int level, const char *format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int print_prefix = 0;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
    std::lock_guard<std::mutex> lock(log_mutex);
    last_log_error = text;
}

void start_logging_to_memory() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(log_to_memory); });
    std::lock_guard<std::mutex> lock(log_mutex);
    last_log_error.clear();
}

// av_strerror's text for code, and FFmpeg's last logged error when there is one.
std::string av_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) snprintf(text, sizeof text, "error %d", code);
    std::lock_guard<std::mutex> lock(log_mutex);
    std::string said = text;
    if (!last_log_error.empty() && last_log_error != said) said += "; " + last_log_error;
    last_log_error.clear();
    return said;
}

// What each container is made of. The quality settings (docs/video.md), chosen on the programs'
// frames grown twice and on the tests' harder ones (tests/tools/record/test_video.cpp):
// - H.264: constant quality 12 with x264's "grain" tuning, preset medium. The tuning keeps fine detail
//   (the lines of the light's cross, the maps' dither) instead of smoothing it away: at the same file
//   size the largest error of a pixel is a third to a half lower than without it;
// - VP9: constant quality 15 (crf with no bit rate to keep to), the "good" deadline at cpu-used 4
//   with row-based threads: 700 frames of 640 x 400 in about ten seconds;
// - FFV1: version 3 with a range coder, 4 slices with their CRCs, in bgr0: lossless.
// Four threads each, whatever the machine: the encoders' output depends on their number of threads,
// and the same frames should give the same file everywhere.
constexpr int encoder_threads = 4;

struct container {
    const char *muxer;    // libavformat's name
    const char *encoder;  // libavcodec's name
    const char *what;     // for messages: what the extension needs
    AVPixelFormat pixels;
};

container container_of(video_format format) {
    switch (format) {
    case video_format::mp4: return {"mp4", "libx264", "H.264 in .mp4", AV_PIX_FMT_YUV420P};
    case video_format::webm: return {"webm", "libvpx-vp9", "VP9 in .webm", AV_PIX_FMT_YUV420P};
    case video_format::mkv: return {"matroska", "ffv1", "FFV1 in .mkv", AV_PIX_FMT_BGR0};
    case video_format::y4m: break;
    }
    return {"", "", "YUV4MPEG2", AV_PIX_FMT_YUV420P};
}

// The encoder's private options, all of which it must take.
void encoder_options(video_format format, AVDictionary **options) {
    switch (format) {
    case video_format::mp4:
        av_dict_set(options, "preset", "medium", 0);
        av_dict_set(options, "tune", "grain", 0);
        av_dict_set(options, "crf", "12", 0);
        break;
    case video_format::webm:
        av_dict_set(options, "crf", "15", 0);
        av_dict_set(options, "b", "0", 0);  // constant quality, no bit rate to keep to
        av_dict_set(options, "deadline", "good", 0);
        av_dict_set(options, "cpu-used", "4", 0);
        av_dict_set(options, "row-mt", "1", 0);
        break;
    case video_format::mkv:
        av_dict_set(options, "level", "3", 0);
        av_dict_set(options, "coder", "range_def", 0);
        av_dict_set(options, "context", "1", 0);
        av_dict_set(options, "slices", "4", 0);
        av_dict_set(options, "slicecrc", "1", 0);
        break;
    case video_format::y4m: break;
    }
}

// Frees a dictionary on every path.
struct dictionary {
    AVDictionary *d = nullptr;
    ~dictionary() { av_dict_free(&d); }
    // The first entry nobody took, or "".
    std::string left_over() const {
        const AVDictionaryEntry *e = av_dict_get(d, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        return e ? std::string(e->key) : std::string();
    }
};

bool ends_with_lower(const std::string &path, const std::string &end) {
    if (path.size() <= end.size()) return false;
    for (size_t k = 0; k < end.size(); k++)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - end.size() + k])) != end[k]) return false;
    return true;
}

// Rounds a non-negative value to the nearest whole number, halves up.
unsigned char rounded(double v) { return static_cast<unsigned char>(std::floor(v + 0.5)); }

}  // namespace

bool video_format_of(const std::string &path, video_format &format) {
    if (path == "-") {
        format = video_format::y4m;
        return true;
    }
    if (ends_with_lower(path, ".mp4")) {
        format = video_format::mp4;
    } else if (ends_with_lower(path, ".webm")) {
        format = video_format::webm;
    } else if (ends_with_lower(path, ".mkv")) {
        format = video_format::mkv;
    } else {
        return false;
    }
    return true;
}

ycbcr bt601_limited(unsigned char r, unsigned char g, unsigned char b) {
    // E'y = 0.299 R' + 0.587 G' + 0.114 B'; E'cb = (B' - E'y) / 1.772 and E'cr = (R' - E'y) / 1.402;
    // Y' = 16 + 219 E'y, Cb = 128 + 224 E'cb, Cr = 128 + 224 E'cr (ITU-R BT.601, 8 bits).
    double rr = r / 255.0, gg = g / 255.0, bb = b / 255.0;
    double ey = 0.299 * rr + 0.587 * gg + 0.114 * bb;
    return {16.0 + 219.0 * ey, 128.0 + 224.0 * ((bb - ey) / 1.772), 128.0 + 224.0 * ((rr - ey) / 1.402)};
}

void frame_to_yuv420(const frame &f, unsigned char *const planes[3], const int strides[3]) {
    unsigned char luma[256];
    double cb[256], cr[256];
    for (int i = 0; i < 256; i++) {
        ycbcr c = bt601_limited(widened_component(f.palette[3 * i]), widened_component(f.palette[3 * i + 1]),
                                widened_component(f.palette[3 * i + 2]));
        luma[i] = rounded(c.y);
        cb[i] = c.cb;
        cr[i] = c.cr;
    }
    const size_t w = static_cast<size_t>(f.width);
    for (int row = 0; row < f.height; row++) {
        const unsigned char *p = &f.pixels[row * w];
        unsigned char *y = planes[0] + static_cast<ptrdiff_t>(row) * strides[0];
        for (size_t x = 0; x < w; x++) y[x] = luma[p[x]];
    }
    for (int row = 0; row < f.height / 2; row++) {
        const unsigned char *p = &f.pixels[2 * row * w];
        const unsigned char *q = p + w;
        unsigned char *u = planes[1] + static_cast<ptrdiff_t>(row) * strides[1];
        unsigned char *v = planes[2] + static_cast<ptrdiff_t>(row) * strides[2];
        for (size_t x = 0; x < w / 2; x++) {
            int a = p[2 * x], b = p[2 * x + 1], c = q[2 * x], d = q[2 * x + 1];
            // The sum of four, then the average: the same for every order of the block's colours.
            u[x] = rounded(((cb[a] + cb[b]) + (cb[c] + cb[d])) / 4.0);
            v[x] = rounded(((cr[a] + cr[b]) + (cr[c] + cr[d])) / 4.0);
        }
    }
}

std::string y4m_header(int width, int height, int rate) {
    // C420jpeg: 4:2:0 with each chroma sample centred in its 2 x 2 block; XCOLORRANGE: limited
    // range, which libavformat (ffmpeg, mpv) reads. The matrix cannot be said; readers take
    // BT.601 for a stream without one.
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" + std::to_string(rate) +
           ":1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n";
}

// The FFmpeg side of a video_writer: everything it allocated, freed on every path.
struct video_writer::encoder {
    container kind{};
    const AVCodec *codec_found = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *picture = nullptr;
    AVPacket *packet = nullptr;

    ~encoder() {
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);  // the muxer's state too, trailer written or not
        }
    }

    // Every packet the encoder has ready, written to the file.
    bool write_packets(std::string &said, std::string &what) {
        for (;;) {
            int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                what = "cannot encode a frame";
                said = av_error(r);
                return false;
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format, packet);  // takes the packet's data
            av_packet_unref(packet);
            if (r < 0) {
                what = "cannot write the video";
                said = av_error(r);
                return false;
            }
        }
    }
};

video_writer::~video_writer() { delete encoder_; }

bool video_writer::fail(const std::string &what, std::string &why) {
    failed_ = true;
    why = name_ + ": " + what;
    return false;
}

bool video_writer::start(video_format format, const std::string &path, int fd, const std::string &name, int rate,
                         std::string &why) {
    name_ = name;
    if (started_) return fail("the video is already started", why);
    started_ = true;
    format_ = format;
    fd_ = fd;
    rate_ = rate;
    if (rate < 1 || rate > 1000) return fail("a video's rate is 1 to 1000 frames a second", why);
    if (format == video_format::y4m) {
        if (fd < 0) return fail("no descriptor to write the stream to", why);
        return true;
    }

    start_logging_to_memory();
    encoder_ = new encoder;
    encoder &e = *encoder_;
    e.kind = container_of(format);
    e.codec_found = avcodec_find_encoder_by_name(e.kind.encoder);
    if (!e.codec_found)
        return fail(std::string("this FFmpeg has no ") + e.kind.encoder + " encoder, which " + e.kind.what + " needs",
                    why);
    // "file:" keeps a name with a colon in it from being taken for another protocol.
    const std::string url = "file:" + path;
    int r = avformat_alloc_output_context2(&e.format, nullptr, e.kind.muxer, url.c_str());
    if (r < 0 || !e.format) return fail("cannot start the " + std::string(e.kind.muxer) + " file: " + av_error(r), why);
    // No version strings, dates or random identifiers: the same frames give the same file.
    e.format->flags |= AVFMT_FLAG_BITEXACT;
    // Only files, for the muxer's own reopening too (MP4's faststart reads the file back).
    r = av_opt_set(e.format, "protocol_whitelist", "file", 0);
    if (r < 0) return fail("cannot limit the output to files: " + av_error(r), why);
    dictionary io_options;
    av_dict_set(&io_options.d, "protocol_whitelist", "file", 0);
    r = avio_open2(&e.format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &io_options.d);
    if (r < 0) return fail("cannot open it for writing: " + av_error(r), why);
    e.packet = av_packet_alloc();
    e.picture = av_frame_alloc();
    if (!e.packet || !e.picture) return fail("not enough memory for the video", why);
    return true;
}

bool video_writer::write_all(const unsigned char *data, size_t size, std::string &why) {
    if (write_fully(fd_, data, size)) return true;
    if (errno == EPIPE) return fail("the reader went away before the end of the video", why);
    return fail(std::string("cannot write: ") + strerror(errno), why);
}

bool video_writer::add(const frame &f, std::string &why) {
    if (!started_ || finished_) return fail("no video is being written", why);
    if (failed_) return fail("the video failed before this frame", why);
    const bool four_two_zero = format_ != video_format::mkv;
    if (added_ == 0) {
        if (f.width < 2 || f.height < 2 || f.width > 16384 || f.height > 16384)
            return fail("a video's frames are 2 to 16384 pixels a side, not " + std::to_string(f.width) + " x " +
                            std::to_string(f.height),
                        why);
        if (four_two_zero && (f.width % 2 || f.height % 2))
            return fail("this video's frames need an even width and height (4:2:0 colour), not " +
                            std::to_string(f.width) + " x " + std::to_string(f.height),
                        why);
        width_ = f.width;
        height_ = f.height;
    } else if (f.width != width_ || f.height != height_) {
        return fail("the frames are not all of one size", why);
    }
    if (f.pixels.size() != static_cast<size_t>(f.width) * f.height)
        return fail("a frame's pixels do not match its size", why);

    if (format_ == video_format::y4m) {
        const size_t luma = static_cast<size_t>(width_) * height_, chroma = luma / 4;
        y4m_buffer_.clear();
        if (added_ == 0) y4m_buffer_ = y4m_header(width_, height_, rate_);
        const size_t at = y4m_buffer_.size() + 6;
        y4m_buffer_ += "FRAME\n";
        y4m_buffer_.resize(at + luma + 2 * chroma);
        unsigned char *base = reinterpret_cast<unsigned char *>(y4m_buffer_.data()) + at;
        unsigned char *const planes[3] = {base, base + luma, base + luma + chroma};
        const int strides[3] = {width_, width_ / 2, width_ / 2};
        frame_to_yuv420(f, planes, strides);
        if (!write_all(reinterpret_cast<const unsigned char *>(y4m_buffer_.data()), y4m_buffer_.size(), why))
            return false;
        added_++;
        return true;
    }

    encoder &e = *encoder_;
    int r;
    if (added_ == 0) {
        e.codec = avcodec_alloc_context3(e.codec_found);
        if (!e.codec) return fail("not enough memory for the encoder", why);
        AVCodecContext *c = e.codec;
        c->width = width_;
        c->height = height_;
        c->pix_fmt = e.kind.pixels;
        c->time_base = AVRational{1, rate_};
        c->framerate = AVRational{rate_, 1};
        c->sample_aspect_ratio = AVRational{1, 1};
        c->thread_count = encoder_threads;
        // The colours are sRGB, as in the PNGs: BT.709's primaries (sRGB's) and sRGB's transfer,
        // coded with BT.601's matrix in limited range, or as RGB in FFV1.
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_IEC61966_2_1;
        if (four_two_zero) {
            c->colorspace = AVCOL_SPC_SMPTE170M;
            c->color_range = AVCOL_RANGE_MPEG;
            c->chroma_sample_location = AVCHROMA_LOC_CENTER;
        } else {
            c->colorspace = AVCOL_SPC_RGB;
            c->color_range = AVCOL_RANGE_JPEG;
        }
        if (e.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        dictionary options;
        encoder_options(format_, &options.d);
        r = avcodec_open2(c, e.codec_found, &options.d);
        if (r < 0) return fail("cannot start the " + std::string(e.kind.encoder) + " encoder: " + av_error(r), why);
        if (!options.left_over().empty())
            return fail(
                "the " + std::string(e.kind.encoder) + " encoder does not take the option " + options.left_over(), why);

        e.stream = avformat_new_stream(e.format, nullptr);
        if (!e.stream) return fail("not enough memory for the video's stream", why);
        e.stream->time_base = c->time_base;
        e.stream->avg_frame_rate = c->framerate;
        e.stream->sample_aspect_ratio = c->sample_aspect_ratio;
        r = avcodec_parameters_from_context(e.stream->codecpar, c);
        if (r < 0) return fail("cannot describe the video's stream: " + av_error(r), why);
        dictionary muxer_options;
        // The index at the start, so that the video plays while it downloads.
        if (format_ == video_format::mp4) av_dict_set(&muxer_options.d, "movflags", "+faststart", 0);
        r = avformat_write_header(e.format, &muxer_options.d);
        if (r < 0) return fail("cannot write the start of the video: " + av_error(r), why);
        if (!muxer_options.left_over().empty())
            return fail(
                "the " + std::string(e.kind.muxer) + " writer does not take the option " + muxer_options.left_over(),
                why);

        AVFrame *p = e.picture;
        p->format = c->pix_fmt;
        p->width = width_;
        p->height = height_;
        r = av_frame_get_buffer(p, 0);
        if (r < 0) return fail("not enough memory for a frame: " + av_error(r), why);
    }

    AVFrame *p = e.picture;
    // The encoder may still hold the last frame's pixels: then this one gets new ones.
    r = av_frame_make_writable(p);
    if (r < 0) return fail("not enough memory for a frame: " + av_error(r), why);
    if (four_two_zero) {
        unsigned char *const planes[3] = {p->data[0], p->data[1], p->data[2]};
        const int strides[3] = {p->linesize[0], p->linesize[1], p->linesize[2]};
        frame_to_yuv420(f, planes, strides);
    } else {
        unsigned char colours[256][4];
        for (int i = 0; i < 256; i++) {
            colours[i][0] = widened_component(f.palette[3 * i + 2]);
            colours[i][1] = widened_component(f.palette[3 * i + 1]);
            colours[i][2] = widened_component(f.palette[3 * i]);
            colours[i][3] = 0;
        }
        for (int row = 0; row < height_; row++) {
            const unsigned char *from = &f.pixels[static_cast<size_t>(row) * width_];
            unsigned char *to = p->data[0] + static_cast<ptrdiff_t>(row) * p->linesize[0];
            for (int x = 0; x < width_; x++) std::memcpy(to + 4 * x, colours[from[x]], 4);
        }
    }
    p->pts = added_;
    r = avcodec_send_frame(e.codec, p);
    if (r < 0) return fail("cannot encode a frame: " + av_error(r), why);
    std::string what, said;
    if (!e.write_packets(said, what)) return fail(what + ": " + said, why);
    added_++;
    return true;
}

bool video_writer::finish(std::string &why) {
    if (!started_ || finished_) return fail("no video is being written", why);
    if (failed_) return fail("the video failed before its end", why);
    if (added_ == 0) return fail("a video needs at least one frame", why);
    finished_ = true;
    if (format_ == video_format::y4m) return true;
    encoder &e = *encoder_;
    int r = avcodec_send_frame(e.codec, nullptr);  // the frames the encoder still holds
    if (r < 0) return fail("cannot finish encoding: " + av_error(r), why);
    std::string what, said;
    if (!e.write_packets(said, what)) return fail(what + ": " + said, why);
    r = av_write_trailer(e.format);
    if (r < 0) return fail("cannot write the end of the video: " + av_error(r), why);
    r = avio_closep(&e.format->pb);
    if (r < 0) return fail("cannot close the video: " + av_error(r), why);
    return true;
}
