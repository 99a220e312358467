// The video writer: its files decoded back with FFmpeg's libavformat and libavcodec, their frames,
// timestamps and colours compared with what went in; its YUV4MPEG2 stream read by us and by the
// ffmpeg command through a pipe; its refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "program_run.h"
#include "record_frames.h"
#include "record_video.h"
#include "temp_folder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The largest difference allowed between a decoded pixel's component and its palette colour's (0
// to 255) on the test frames below, the worst case of a lossy codec: saturated colours in columns
// one source pixel wide, moving.
constexpr int mp4_tolerance = 20;
constexpr int webm_tolerance = 40;
// The stream's own Y'CbCr read back by the inverse BT.601: only the rounding to 8 bits.
constexpr int y4m_tolerance = 2;
// The same through the ffmpeg command's conversion to RGB (libswscale's table-driven one).
constexpr int ffmpeg_rgb_tolerance = 4;

// Colours that show a fault: the primaries and their mixes at full strength, black, white, greys
// and dark ones, in 6-bit DAC values; the rest a ramp.
std::array<unsigned char, 768> test_palette(bool changed) {
    static const unsigned char strong[16][3] = {
        {0, 0, 0},    {63, 63, 63}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63},  {63, 63, 0}, {0, 63, 63},  {63, 0, 63},
        {32, 32, 32}, {20, 0, 0},   {0, 20, 0}, {0, 0, 20}, {63, 32, 0}, {0, 32, 63}, {40, 10, 50}, {10, 50, 40}};
    std::array<unsigned char, 768> p{};
    for (int i = 0; i < 256; i++) {
        for (int k = 0; k < 3; k++)
            p[3 * i + k] = i < 16 ? strong[i][k] : static_cast<unsigned char>((i * (k + 1) * 7 / 4 + k * 20) % 64);
        // The palette changed half-way: every colour its complement, the ramp reversed.
        if (changed)
            for (int k = 0; k < 3; k++) p[3 * i + k] = static_cast<unsigned char>(63 - p[3 * i + k]);
    }
    return p;
}

// Frame j of a run of n (source size w x h, grown twice): its left half columns of strong colours
// one source pixel wide, moving one column a frame, its right half a ramp of the palette's other
// entries, with a block of one colour crossing it; the palette changed for the second half.
frame test_frame(int j, int n, int w = 48, int h = 30) {
    frame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int index = x < w / 2 ? (x + j + y / 8) % 16 : 16 + (x * 3 + y * 5 + j) % 240;
            if (x >= (j % w) && x < (j % w) + 6 && y >= 10 && y < 18) index = 1 + j % 7;
            f.pixels[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(index);
        }
    f.palette = test_palette(j >= n / 2);
    return grown(f, false, 2);
}

std::array<unsigned char, 3> palette_rgb(const frame &f, int x, int y) {
    int i = f.pixels[static_cast<size_t>(y) * f.width + x];
    return {widened_component(f.palette[3 * i]), widened_component(f.palette[3 * i + 1]),
            widened_component(f.palette[3 * i + 2])};
}

int clamped(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); }

// The inverse of BT.601 in limited range, written from the standard's definition (not from the
// writer's code): E'y = (Y' - 16) / 219, E'cb = (Cb - 128) / 224, E'cr = (Cr - 128) / 224.
std::array<unsigned char, 3> rgb_of(int y, int cb, int cr) {
    double ey = (y - 16) / 219.0, ecb = (cb - 128) / 224.0, ecr = (cr - 128) / 224.0;
    double r = ey + 1.402 * ecr, b = ey + 1.772 * ecb;
    double g = (ey - 0.299 * r - 0.114 * b) / 0.587;
    return {static_cast<unsigned char>(clamped(255 * r)), static_cast<unsigned char>(clamped(255 * g)),
            static_cast<unsigned char>(clamped(255 * b))};
}

// A decoded picture in 8-bit RGB.
struct rgb_picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // three bytes a pixel, row after row
    std::array<unsigned char, 3> at(int x, int y) const {
        const unsigned char *p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
        return {p[0], p[1], p[2]};
    }
};

// 4:2:0 planes as RGB, each chroma sample given to the four pixels of its block.
rgb_picture from_yuv420(int w, int h, const unsigned char *y, int ys, const unsigned char *u, int us,
                        const unsigned char *v, int vs) {
    rgb_picture out{w, h, std::vector<unsigned char>(3 * static_cast<size_t>(w) * h)};
    for (int row = 0; row < h; row++)
        for (int x = 0; x < w; x++) {
            auto c = rgb_of(y[row * ys + x], u[row / 2 * us + x / 2], v[row / 2 * vs + x / 2]);
            std::copy(c.begin(), c.end(), &out.rgb[3 * (static_cast<size_t>(row) * w + x)]);
        }
    return out;
}

// How far the pictures are from the frames' palette colours: the largest difference of one
// component, the mean, and the difference that 999 in 1000 stay within.
struct colour_error {
    int largest = 0;
    double mean = 0;
    int most = 0;
};

colour_error compare(const std::vector<frame> &frames, const std::vector<rgb_picture> &pictures) {
    colour_error e;
    double sum = 0;
    long count = 0;
    std::array<long, 256> counts{};
    for (size_t j = 0; j < std::min(frames.size(), pictures.size()); j++) {
        const frame &f = frames[j];
        const rgb_picture &p = pictures[j];
        if (p.width != f.width || p.height != f.height) {
            ADD_FAILURE() << "picture " << j << " is " << p.width << " x " << p.height;
            continue;
        }
        for (int y = 0; y < f.height; y++)
            for (int x = 0; x < f.width; x++) {
                auto want = palette_rgb(f, x, y), got = p.at(x, y);
                for (int k = 0; k < 3; k++) {
                    int d = std::abs(want[k] - got[k]);
                    e.largest = std::max(e.largest, d);
                    counts[d]++;
                    sum += d;
                    count++;
                }
            }
    }
    e.mean = count ? sum / count : 0;
    for (long within = counts[0]; within < count - count / 1000;) within += counts[++e.most];
    return e;
}

// What the programs' frames may lose: the largest difference of a component, the one that 999 in
// 1000 stay within, and the mean. The largest is at the light's cross, a line one source pixel
// wide over the floor.
constexpr colour_error mp4_programs{.largest = 24, .mean = 1.2, .most = 8};
constexpr colour_error webm_programs{.largest = 72, .mean = 2.0, .most = 16};

// A video decoded with libavformat and libavcodec, every frame as RGB with its timestamp.
struct decoded_video {
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational time_base{0, 1};
    std::vector<int64_t> pts;
    std::vector<rgb_picture> pictures;
    std::string pixel_format;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
};

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Reads path; false, with why, when it cannot be decoded whole.
bool decode_video(const std::string &path, decoded_video &out, std::string &why) {
    struct resources {
        AVFormatContext *format = nullptr;
        AVCodecContext *codec = nullptr;
        AVPacket *packet = av_packet_alloc();
        AVFrame *picture = av_frame_alloc();
        ~resources() {
            av_frame_free(&picture);
            av_packet_free(&packet);
            avcodec_free_context(&codec);
            avformat_close_input(&format);
        }
    } r;
    int code = avformat_open_input(&r.format, path.c_str(), nullptr, nullptr);
    if (code < 0) return why = "cannot open " + path + ": " + av_text(code), false;
    if ((code = avformat_find_stream_info(r.format, nullptr)) < 0)
        return why = "no stream info: " + av_text(code), false;
    if (r.format->nb_streams != 1) return why = "not one stream but " + std::to_string(r.format->nb_streams), false;
    const AVStream *stream = r.format->streams[0];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return why = "no decoder", false;
    r.codec = avcodec_alloc_context3(decoder);
    if (!r.codec || avcodec_parameters_to_context(r.codec, stream->codecpar) < 0) return why = "no context", false;
    if ((code = avcodec_open2(r.codec, decoder, nullptr)) < 0) return why = "cannot decode: " + av_text(code), false;
    out.codec = stream->codecpar->codec_id;
    out.time_base = stream->time_base;
    out.colorspace = stream->codecpar->color_space;
    out.range = stream->codecpar->color_range;
    out.primaries = stream->codecpar->color_primaries;
    out.transfer = stream->codecpar->color_trc;
    out.chroma_location = stream->codecpar->chroma_location;

    auto take = [&]() -> bool {
        for (;;) {
            int got = avcodec_receive_frame(r.codec, r.picture);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return why = "cannot decode a frame: " + av_text(got), false;
            const AVFrame *p = r.picture;
            out.pts.push_back(p->pts);
            out.pixel_format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
            if (p->format == AV_PIX_FMT_YUV420P) {
                out.pictures.push_back(from_yuv420(p->width, p->height, p->data[0], p->linesize[0], p->data[1],
                                                   p->linesize[1], p->data[2], p->linesize[2]));
            } else if (p->format == AV_PIX_FMT_BGR0) {
                rgb_picture q{p->width, p->height, std::vector<unsigned char>(3 * size_t(p->width) * p->height)};
                for (int y = 0; y < p->height; y++)
                    for (int x = 0; x < p->width; x++) {
                        const unsigned char *s = p->data[0] + y * p->linesize[0] + 4 * x;
                        unsigned char *d = &q.rgb[3 * (size_t(y) * p->width + x)];
                        d[0] = s[2];
                        d[1] = s[1];
                        d[2] = s[0];
                    }
                out.pictures.push_back(std::move(q));
            } else {
                return why = "decoded as " + out.pixel_format, false;
            }
            av_frame_unref(r.picture);
        }
    };
    while ((code = av_read_frame(r.format, r.packet)) >= 0) {
        int sent = avcodec_send_packet(r.codec, r.packet);
        av_packet_unref(r.packet);
        if (sent < 0) return why = "cannot decode a packet: " + av_text(sent), false;
        if (!take()) return false;
    }
    if (code != AVERROR_EOF) return why = "cannot read: " + av_text(code), false;
    if ((code = avcodec_send_packet(r.codec, nullptr)) < 0) return why = "cannot flush: " + av_text(code), false;
    return take();
}

std::string read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes frames as a video at path with the writer; false with why.
bool write_video(video_format format, const std::string &path, int rate, const std::vector<frame> &frames,
                 std::string &why) {
    {
        std::ofstream touch(path);  // the tools hand over a file made empty
    }
    video_writer writer;
    if (!writer.start(format, path, -1, "out", rate, why)) return false;
    for (const frame &f : frames)
        if (!writer.add(f, why)) return false;
    if (!writer.finish(why)) return false;
    if (writer.frames_written() != static_cast<long>(frames.size())) return why = "frames_written is wrong", false;
    return true;
}

std::vector<frame> test_frames(int n) {
    std::vector<frame> frames;
    for (int j = 0; j < n; j++) frames.push_back(test_frame(j, n));
    return frames;
}

struct format_case {
    video_format format;
    const char *extension;
    AVCodecID codec;
    int tolerance;          // on the test frames; -1: exact
    colour_error programs;  // the most allowed on the programs' frames
};

const format_case format_cases[] = {{video_format::mp4, ".mp4", AV_CODEC_ID_H264, mp4_tolerance, mp4_programs},
                                    {video_format::webm, ".webm", AV_CODEC_ID_VP9, webm_tolerance, webm_programs},
                                    {video_format::mkv, ".mkv", AV_CODEC_ID_FFV1, -1, {}}};

// Whether decoded timestamp pts (in the stream's time base) is where frame j of rate belongs: j / rate
// seconds exactly in MP4; in Matroska and WebM, whose time base is milliseconds, the nearest one.
void expect_time(const format_case &c, const decoded_video &v, long j, int rate) {
    ASSERT_LT(static_cast<size_t>(j), v.pts.size());
    int64_t pts = v.pts[j];
    if (c.format == video_format::mp4) {
        EXPECT_EQ(pts * v.time_base.num * rate, j * v.time_base.den)
            << "frame " << j << " at " << pts << " x " << v.time_base.num << "/" << v.time_base.den;
    } else {
        EXPECT_EQ(v.time_base.num, 1);
        EXPECT_EQ(v.time_base.den, 1000);
        EXPECT_EQ(pts, (j * 1000 + rate / 2) / rate) << "frame " << j;
    }
}

}  // namespace

TEST(VideoFormat, TheExtensionNamesTheFormat) {
    video_format f = video_format::y4m;
    EXPECT_TRUE(video_format_of("out.mp4", f));
    EXPECT_EQ(f, video_format::mp4);
    EXPECT_TRUE(video_format_of("/a/b/OUT.WebM", f));
    EXPECT_EQ(f, video_format::webm);
    EXPECT_TRUE(video_format_of("x.y.MKV", f));
    EXPECT_EQ(f, video_format::mkv);
    EXPECT_TRUE(video_format_of("-", f));
    EXPECT_EQ(f, video_format::y4m);
    for (const char *none : {"out.gif", "out.png", ".mp4", "mp4", "out.mp4/", "out.mkv.txt", "--", ""})
        EXPECT_FALSE(video_format_of(none, f)) << none;
}

TEST(VideoColour, Bt601LimitedRange) {
    auto c = bt601_limited(0, 0, 0);
    EXPECT_DOUBLE_EQ(c.y, 16);
    EXPECT_DOUBLE_EQ(c.cb, 128);
    EXPECT_DOUBLE_EQ(c.cr, 128);
    c = bt601_limited(255, 255, 255);
    EXPECT_NEAR(c.y, 235, 1e-9);
    EXPECT_NEAR(c.cb, 128, 1e-9);
    EXPECT_NEAR(c.cr, 128, 1e-9);
    c = bt601_limited(0, 0, 255);
    EXPECT_NEAR(c.cb, 240, 1e-9);
    c = bt601_limited(255, 0, 0);
    EXPECT_NEAR(c.cr, 240, 1e-9);
    EXPECT_NEAR(c.y, 16 + 219 * 0.299, 1e-9);
    // Every 6-bit colour's 8-bit Y'CbCr comes back within the rounding.
    int largest = 0;
    for (int r = 0; r < 64; r += 3)
        for (int g = 0; g < 64; g += 3)
            for (int b = 0; b < 64; b += 3) {
                unsigned char rgb[3] = {widened_component(r), widened_component(g), widened_component(b)};
                auto yc = bt601_limited(rgb[0], rgb[1], rgb[2]);
                auto back = rgb_of(static_cast<int>(std::lround(yc.y)), static_cast<int>(std::lround(yc.cb)),
                                   static_cast<int>(std::lround(yc.cr)));
                for (int k = 0; k < 3; k++) largest = std::max(largest, std::abs(back[k] - rgb[k]));
            }
    EXPECT_LE(largest, y4m_tolerance);
    EXPECT_EQ(widened_component(63), 255);
    EXPECT_EQ(widened_component(32), 130);
    EXPECT_EQ(widened_component(0), 0);
}

TEST(VideoWriter, EachFormatDecodesToEveryFrameAtItsTimeInItsColours) {
    for (const format_case &c : format_cases)
        for (int rate : {70, 35, 50}) {
            SCOPED_TRACE(std::string(c.extension) + " at " + std::to_string(rate));
            temp_folder folder;
            const std::string path = folder.file(std::string("out") + c.extension);
            const int n = rate == 70 ? 143 : 72;  // past two seconds at 70: a drift shows
            const std::vector<frame> frames = test_frames(n);
            std::string why;
            ASSERT_TRUE(write_video(c.format, path, rate, frames, why)) << why;
            decoded_video v;
            ASSERT_TRUE(decode_video(path, v, why)) << why;
            EXPECT_EQ(v.codec, c.codec);
            ASSERT_EQ(v.pts.size(), frames.size());
            for (long j = 0; j < n; j++) expect_time(c, v, j, rate);

            colour_error e = compare(frames, v.pictures);
            if (c.tolerance < 0) {
                EXPECT_EQ(e.largest, 0);
                EXPECT_EQ(v.pixel_format, "bgr0");
                EXPECT_EQ(v.colorspace, AVCOL_SPC_RGB);
                EXPECT_EQ(v.range, AVCOL_RANGE_JPEG);
            } else {
                EXPECT_LE(e.largest, c.tolerance);
                EXPECT_EQ(v.pixel_format, "yuv420p");
                EXPECT_EQ(v.colorspace, AVCOL_SPC_SMPTE170M);
                EXPECT_EQ(v.range, AVCOL_RANGE_MPEG);
                EXPECT_EQ(v.chroma_location, AVCHROMA_LOC_CENTER);
            }
            EXPECT_EQ(v.primaries, AVCOL_PRI_BT709);
            EXPECT_EQ(v.transfer, AVCOL_TRC_IEC61966_2_1);
            std::printf("%s at %d: %d frames, largest difference %d, mean %.3f, %zu bytes\n", c.extension, rate, n,
                        e.largest, e.mean, read_bytes(path).size());
        }
}

TEST(VideoWriter, TheProgramsOwnFramesKeepTheirColours) {
    // teskreal spinning the bundled knot, its light's cross drawn over it: smooth shading, the
    // floor's grid and lines two pixels wide once grown.
    temp_folder capture;
    const std::string keys = "fg" + std::string(70, '.') + "a";
    run_result r = run_in(program_path("teskreal"), std::string(TESK_SOURCE_DIR) + "/scenes/knot",
                          {{"TESK_VIDEO", "headless"}, {"TESK_KEYS", keys}, {"TESK_CAPTURE", capture.path()}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<frame> frames;
    for (const indexed_image &image : captured_frames(capture.path())) {
        frame f;
        f.width = image.width;
        f.height = image.height;
        f.pixels = image.pixels;
        for (int k = 0; k < 768; k++) f.palette[k] = image.palette[k] >> 2;
        frames.push_back(grown(f, false, 2));
    }
    ASSERT_EQ(frames.size(), keys.size());
    for (const format_case &c : format_cases) {
        SCOPED_TRACE(c.extension);
        temp_folder folder;
        const std::string path = folder.file(std::string("out") + c.extension);
        std::string why;
        ASSERT_TRUE(write_video(c.format, path, 70, frames, why)) << why;
        decoded_video v;
        ASSERT_TRUE(decode_video(path, v, why)) << why;
        ASSERT_EQ(v.pts.size(), frames.size());
        colour_error e = compare(frames, v.pictures);
        EXPECT_LE(e.largest, c.programs.largest);
        EXPECT_LE(e.most, c.programs.most);
        EXPECT_LE(e.mean, c.programs.mean);
        std::printf("%s of teskreal's frames: largest difference %d, 999 in 1000 within %d, mean %.3f, %zu bytes\n",
                    c.extension, e.largest, e.most, e.mean, read_bytes(path).size());
    }
}

TEST(VideoWriter, FramesThatDoNotChangeAreEachKept) {
    std::vector<frame> frames(30, test_frame(0, 1));
    frames[10] = frames[20] = test_frame(1, 1);
    for (const format_case &c : format_cases) {
        SCOPED_TRACE(c.extension);
        temp_folder folder;
        const std::string path = folder.file(std::string("still") + c.extension);
        std::string why;
        ASSERT_TRUE(write_video(c.format, path, 70, frames, why)) << why;
        decoded_video v;
        ASSERT_TRUE(decode_video(path, v, why)) << why;
        ASSERT_EQ(v.pts.size(), frames.size());
        for (long j = 0; j < 30; j++) expect_time(c, v, j, 70);
        if (c.tolerance < 0)
            EXPECT_EQ(compare(frames, v.pictures).largest, 0);
        else
            EXPECT_LE(compare(frames, v.pictures).largest, c.tolerance);
    }
}

TEST(VideoWriter, TheSameFramesGiveTheSameFile) {
    const std::vector<frame> frames = test_frames(40);
    for (const format_case &c : format_cases) {
        SCOPED_TRACE(c.extension);
        temp_folder folder;
        const std::string a = folder.file(std::string("a") + c.extension),
                          b = folder.file(std::string("b") + c.extension);
        std::string why;
        ASSERT_TRUE(write_video(c.format, a, 35, frames, why)) << why;
        ASSERT_TRUE(write_video(c.format, b, 35, frames, why)) << why;
        EXPECT_TRUE(read_bytes(a) == read_bytes(b));
    }
}

TEST(VideoWriter, Mp4HasItsIndexBeforeItsData) {
    temp_folder folder;
    const std::string path = folder.file("out.mp4");
    std::string why;
    ASSERT_TRUE(write_video(video_format::mp4, path, 35, test_frames(10), why)) << why;
    const std::string bytes = read_bytes(path);
    size_t moov = bytes.find("moov"), mdat = bytes.find("mdat");
    ASSERT_NE(moov, std::string::npos);
    ASSERT_NE(mdat, std::string::npos);
    EXPECT_LT(moov, mdat);
}

TEST(VideoWriter, OneFrameAndAPathWithAColon) {
    for (const format_case &c : format_cases) {
        SCOPED_TRACE(c.extension);
        temp_folder folder;
        const std::string name = std::string("a:b") + c.extension;
        std::string why;
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        bool written = write_video(c.format, name, 70, test_frames(1), why);
        decoded_video v;
        bool decoded = written && decode_video(folder.file(name), v, why);
        std::filesystem::current_path(before);
        ASSERT_TRUE(written) << why;
        ASSERT_TRUE(decoded) << why;
        EXPECT_EQ(v.pts.size(), 1u);
    }
}

TEST(VideoWriter, RefusesWhatItCannotWrite) {
    temp_folder folder;
    std::string why;
    {
        video_writer w;
        EXPECT_FALSE(w.start(video_format::mp4, folder.file("none/out.mp4"), -1, "none/out.mp4", 35, why));
        EXPECT_NE(why.find("none/out.mp4: "), std::string::npos) << why;
        EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
    }
    for (video_format format : {video_format::mp4, video_format::webm, video_format::y4m}) {
        std::ofstream(folder.file("odd.mp4"));
        int fd = open(folder.file("odd.y4m").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        video_writer w;
        ASSERT_TRUE(w.start(format, folder.file("odd.mp4"), fd, "odd", 35, why)) << why;
        frame f = test_frame(0, 1);
        f.width -= 1;
        f.pixels.resize(static_cast<size_t>(f.width) * f.height);
        EXPECT_FALSE(w.add(f, why));
        EXPECT_EQ(why, "odd: this video's frames need an even width and height (4:2:0 colour), not 95 x 60");
        EXPECT_FALSE(w.finish(why));
        close(fd);
    }
    {
        // FFV1 in RGB takes an odd size; a change of size is refused.
        std::ofstream(folder.file("odd.mkv"));
        video_writer w;
        ASSERT_TRUE(w.start(video_format::mkv, folder.file("odd.mkv"), -1, "odd.mkv", 35, why)) << why;
        frame f = test_frame(0, 1);
        f.width -= 1;
        f.height -= 1;
        f.pixels.resize(static_cast<size_t>(f.width) * f.height);
        ASSERT_TRUE(w.add(f, why)) << why;
        EXPECT_FALSE(w.add(test_frame(1, 2), why));
        EXPECT_EQ(why, "odd.mkv: the frames are not all of one size");
    }
    {
        std::ofstream(folder.file("empty.webm"));
        video_writer w;
        ASSERT_TRUE(w.start(video_format::webm, folder.file("empty.webm"), -1, "empty.webm", 35, why)) << why;
        EXPECT_FALSE(w.finish(why));
        EXPECT_EQ(why, "empty.webm: a video needs at least one frame");
    }
    {
        video_writer w;
        EXPECT_FALSE(w.start(video_format::mkv, folder.file("r.mkv"), -1, "r.mkv", 0, why));
        EXPECT_EQ(why, "r.mkv: a video's rate is 1 to 1000 frames a second");
    }
    {
        // A writer dropped half-way frees what it holds (AddressSanitizer's leak check).
        std::ofstream(folder.file("half.mp4"));
        video_writer w;
        ASSERT_TRUE(w.start(video_format::mp4, folder.file("half.mp4"), -1, "half.mp4", 35, why)) << why;
        for (int j = 0; j < 5; j++) ASSERT_TRUE(w.add(test_frame(j, 5), why)) << why;
    }
}

namespace {

// The YUV4MPEG2 stream parsed: its header line and each frame's planes as RGB.
bool parse_y4m(const std::string &bytes, int w, int h, std::string &header, std::vector<rgb_picture> &out,
               std::string &why) {
    size_t end = bytes.find('\n');
    if (end == std::string::npos) return why = "no header", false;
    header = bytes.substr(0, end + 1);
    const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
    for (size_t at = end + 1; at < bytes.size();) {
        if (bytes.compare(at, 6, "FRAME\n") != 0) return why = "no FRAME at " + std::to_string(at), false;
        at += 6;
        if (bytes.size() - at < luma + 2 * chroma) return why = "a frame cut short", false;
        auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
        out.push_back(from_yuv420(w, h, p, w, p + luma, w / 2, p + luma + chroma, w / 2));
        at += luma + 2 * chroma;
    }
    return true;
}

// SIGPIPE ignored while it lives, as the tools have it: a write to a pipe with no reader fails
// with EPIPE instead of ending the process.
struct sigpipe_ignored {
    struct sigaction before {};
    sigpipe_ignored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &before);
    }
    ~sigpipe_ignored() { sigaction(SIGPIPE, &before, nullptr); }
};

}  // namespace

TEST(VideoY4m, TheStreamIsTheFramesInBt601) {
    temp_folder folder;
    const std::string path = folder.file("out.y4m");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<frame> frames = test_frames(72);
    std::string why;
    {
        video_writer w;
        ASSERT_TRUE(w.start(video_format::y4m, "-", fd, "standard output", 70, why)) << why;
        for (const frame &f : frames) ASSERT_TRUE(w.add(f, why)) << why;
        ASSERT_TRUE(w.finish(why)) << why;
        EXPECT_EQ(w.frames_written(), 72);
    }
    // Not closed by the writer.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    close(fd);
    std::string header;
    std::vector<rgb_picture> pictures;
    ASSERT_TRUE(parse_y4m(read_bytes(path), 96, 60, header, pictures, why)) << why;
    EXPECT_EQ(header, "YUV4MPEG2 W96 H60 F70:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n");
    ASSERT_EQ(pictures.size(), frames.size());
    colour_error e = compare(frames, pictures);
    EXPECT_LE(e.largest, y4m_tolerance);
    std::printf("y4m read back: largest difference %d, mean %.3f\n", e.largest, e.mean);
}

TEST(VideoY4m, TheFfmpegCommandReadsTheStreamFromAPipe) {
    sigpipe_ignored ignored;
    int to_ffmpeg[2];
    ASSERT_EQ(pipe2(to_ffmpeg, O_CLOEXEC), 0);
    // A missing ffmpeg fails the test here: it is one of the tests' packages (build.sh).
    child_process ffmpeg = start_child(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", "-", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, {}, to_ffmpeg[0]);
    close(to_ffmpeg[0]);
    ASSERT_GT(ffmpeg.pid, 0);
    const std::vector<frame> frames = test_frames(71);
    std::string why;
    bool written = false;
    // Written from a thread while this one reads what ffmpeg prints: each side of the pipes needs
    // the other to go on.
    std::thread writer([&] {
        video_writer w;
        written = w.start(video_format::y4m, "-", to_ffmpeg[1], "standard output", 70, why);
        for (size_t j = 0; written && j < frames.size(); j++) written = w.add(frames[j], why);
        written = written && w.finish(why);
        close(to_ffmpeg[1]);
    });
    bool ended = finish_child(ffmpeg, std::chrono::seconds(60));
    writer.join();
    ASSERT_TRUE(written) << why;
    ASSERT_TRUE(ended);
    ASSERT_EQ(exit_code(ffmpeg), 0) << ffmpeg.err;
    EXPECT_EQ(ffmpeg.err, "");
    const size_t size = 3 * 96 * 60;
    ASSERT_EQ(ffmpeg.out.size(), frames.size() * size);
    std::vector<rgb_picture> pictures;
    for (size_t j = 0; j < frames.size(); j++)
        pictures.push_back(
            {96, 60, std::vector<unsigned char>(ffmpeg.out.begin() + j * size, ffmpeg.out.begin() + (j + 1) * size)});
    colour_error e = compare(frames, pictures);
    EXPECT_LE(e.largest, ffmpeg_rgb_tolerance);
    std::printf("y4m through ffmpeg: largest difference %d, mean %.3f\n", e.largest, e.mean);
}

TEST(VideoY4m, AReaderThatGoesAwayIsAFailure) {
    sigpipe_ignored ignored;
    std::string why;
    {
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        close(p[0]);
        video_writer w;
        ASSERT_TRUE(w.start(video_format::y4m, "-", p[1], "standard output", 35, why)) << why;
        EXPECT_FALSE(w.add(test_frame(0, 1), why));
        EXPECT_EQ(why, "standard output: the reader went away before the end of the video");
        EXPECT_EQ(w.frames_written(), 0);
        EXPECT_FALSE(w.finish(why));
        close(p[1]);
    }
    {
        // ffmpeg takes two frames and ends.
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        child_process ffmpeg = start_child(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", "-", "-frames:v", "2", "-f", "rawvideo", "-"}, {}, p[0]);
        close(p[0]);
        ASSERT_GT(ffmpeg.pid, 0);
        bool failed = false;
        long written = 0;
        std::thread writer([&] {
            video_writer w;
            if (!w.start(video_format::y4m, "-", p[1], "standard output", 35, why)) return;
            // Bounded: far more than any pipe holds.
            for (int j = 0; j < 2000 && !failed; j++) failed = !w.add(test_frame(j, 2000), why);
            written = w.frames_written();
            close(p[1]);
        });
        bool ended = finish_child(ffmpeg, std::chrono::seconds(60));
        writer.join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(exit_code(ffmpeg), 0) << ffmpeg.err;
        EXPECT_TRUE(failed);
        EXPECT_LT(written, 2000);
        EXPECT_EQ(why, "standard output: the reader went away before the end of the video");
    }
}
