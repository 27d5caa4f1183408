// Rendered video frames convert YUV to RGB with the chroma interpolated
// from where the stream sites it: the converter against exact arithmetic,
// and rendered frames, the CLI's dumped pictures and the thumbnails' fast
// conversion against the exact conversion of ffmpeg's decode of each clip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "render/frame_render.h"
#include "render/image_view.h"
#include "support/test_support.h"
#include "video/video_source.h"
#include "video/yuv_convert.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

// --- Exact arithmetic ---

struct Matrix {
    double kr, kb;                 // the luma weights of red and blue
    TYuvCoefficients ffmpegTable;  // the same matrix as FFmpeg tabulates it
};
const Matrix kBt601{0.299, 0.114, {104597, 132201, 25675, 53279}};
const Matrix kBt709{0.2126, 0.0722, {117489, 138438, 13975, 34925}};

// A decoded picture's samples on the 8-bit scale (wider ones divided down
// exactly).
struct Planes {
    int32_t width = 0, height = 0;
    int shiftX = 0, shiftY = 0;
    std::vector<double> samples[3];

    int32_t planeWidth(int i) const { return i ? (width + (1 << shiftX) - 1) >> shiftX : width; }
    int32_t planeHeight(int i) const { return i ? (height + (1 << shiftY) - 1) >> shiftY : height; }
    // Past an edge the nearest sample stands in.
    double at(int i, int32_t x, int32_t y) const {
        x = std::clamp(x, 0, planeWidth(i) - 1);
        y = std::clamp(y, 0, planeHeight(i) - 1);
        return samples[i][static_cast<size_t>(y) * planeWidth(i) + x];
    }
    // Bilinear between samples, at a position in the plane's own samples.
    double between(int i, double x, double y) const {
        const auto x0 = static_cast<int32_t>(std::floor(x)), y0 = static_cast<int32_t>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        return (at(i, x0, y0) * (1 - fx) + at(i, x0 + 1, y0) * fx) * (1 - fy) +
               (at(i, x0, y0 + 1) * (1 - fx) + at(i, x0 + 1, y0 + 1) * fx) * fy;
    }
};

// The matrix from its luma weights; each pixel's chroma read where the
// pixel lies among the chroma samples, a sample lying `site` half pixels
// into its pair of luma samples.
TRaster exactConversion(const Planes& p, TChromaSite siteX, TChromaSite siteY, const Matrix& m, bool fullRange) {
    const double kg = 1 - m.kr - m.kb;
    const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0, chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
    const double black = fullRange ? 0 : 16;
    const auto byte = [](double c) { return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 255.0))); };
    return test::MakeRGBRaster(p.width, p.height, [&](int32_t x, int32_t y) {
        const double cx = p.shiftX ? (x - 0.5 * static_cast<int>(siteX)) / (1 << p.shiftX) : x;
        const double cy = p.shiftY ? (y - 0.5 * static_cast<int>(siteY)) / (1 << p.shiftY) : y;
        const double u = (p.between(1, cx, cy) - 128) * chromaScale, v = (p.between(2, cx, cy) - 128) * chromaScale;
        const double luma = (p.at(0, x, y) - black) * lumaScale;
        const double r = luma + 2 * (1 - m.kr) * v, b = luma + 2 * (1 - m.kb) * u;
        const double g = luma - 2 * (1 - m.kb) * m.kb / kg * u - 2 * (1 - m.kr) * m.kr / kg * v;
        return MakeRGB(byte(r), byte(g), byte(b));
    });
}

struct Difference {
    double psnr = 0;
    int largest = 0;  // per channel
};

Difference difference(const TRaster& a, const TRaster& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.IsEmpty()) return {0, 255};
    double squares = 0;
    Difference d;
    for (int32_t y = 0; y < a.Height(); ++y) {
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            for (const int e : {p.r - q.r, p.g - q.g, p.b - q.b}) {
                squares += e * e;
                d.largest = std::max(d.largest, std::abs(e));
            }
        }
    }
    const double mse = squares / (3.0 * a.Width() * a.Height());
    d.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

TEST(YuvConverter, MatchesExactArithmeticForEverySitingSubsamplingAndRange) {
    std::mt19937 random(7);
    const TChromaSite sites[] = {TChromaSite::First, TChromaSite::Between, TChromaSite::Second};
    // Odd and even sizes; 4:2:0, 4:2:2, 4:4:0 and 4:4:4; both matrices and ranges.
    for (int32_t width : {1, 6, 37, 70}) {
        for (int shifts = 0; shifts < 4; ++shifts) {
            for (TChromaSite site : sites) {
                Planes exact;
                exact.width = width;
                exact.height = 3 + width % 11;
                exact.shiftX = shifts & 1;
                exact.shiftY = shifts >> 1;
                TYuvPicture p;
                p.width = exact.width;
                p.height = exact.height;
                p.chromaShiftX = exact.shiftX;
                p.chromaShiftY = exact.shiftY;
                p.siteX = site;
                p.siteY = sites[(static_cast<int>(site) + 1) % 3];
                std::vector<uint8_t> planes[3];
                for (int i = 0; i < 3; ++i) {
                    // Rows with room to spare, as decoders leave them.
                    p.strides[i] = exact.planeWidth(i) + 5;
                    planes[i].resize(static_cast<size_t>(p.strides[i] * exact.planeHeight(i)));
                    for (int32_t y = 0; y < exact.planeHeight(i); ++y) {
                        for (int32_t x = 0; x < exact.planeWidth(i); ++x) {
                            const auto sample = static_cast<uint8_t>(random());
                            planes[i][y * p.strides[i] + x] = sample;
                            exact.samples[i].push_back(sample);
                        }
                    }
                    p.planes[i] = planes[i].data();
                }
                const bool fullRange = random() % 2;
                const Matrix& m = random() % 2 ? kBt601 : kBt709;
                SCOPED_TRACE(testing::Message() << "width " << width << ", chroma shifts " << p.chromaShiftX
                                                << p.chromaShiftY << ", sites " << int(p.siteX) << int(p.siteY)
                                                << ", full range " << fullRange);
                TRaster frame(p.width, p.height, px24RGB);
                TYuvConverter converter;
                converter.Convert(p, MakeYuvMatrix(m.ffmpegTable, fullRange), frame);
                const Difference d = difference(frame, exactConversion(exact, p.siteX, p.siteY, m, fullRange));
                ASSERT_LE(d.largest, 1);
            }
        }
    }
}

// --- Real clips against the exact conversion of ffmpeg's decode ---

struct ClipCase {
    const char* file;
    const char* source;   // lavfi graph
    const char* options;  // pixel format, codec and tags
    const char* decoded;  // the decoder's pixel format, or one holding the same samples
    int shiftX, shiftY, bits;
    TChromaSite siteX, siteY;
    const Matrix* matrix;
    bool fullRange;
    int tolerance;  // per channel
};

// Red, blue, green and white boxes with edges on odd pixels: where a
// chroma sample covers two pixels, a replicated edge steps.
const char* const kBoxes =
    "color=c=red:s=64x48:r=25:d=0.2,format=rgb24,drawbox=x=13:y=9:w=21:h=17:c=blue:t=fill,"
    "drawbox=x=37:y=25:w=15:h=13:c=lime:t=fill,drawbox=x=5:y=31:w=9:h=9:c=white:t=fill";

using enum TChromaSite;
// Lossless codecs but MJPEG, whose decode both sides share.
const ClipCase kClips[] = {
    // Untagged: ffv1 sites chroma as MPEG-2 does.
    {"boxes_420.mkv", kBoxes, "-pix_fmt yuv420p -c:v ffv1", "yuv420p", 1, 1, 8, First, Between, &kBt601, false, 1},
    {"pattern_709_full_centre.mkv", "testsrc2=s=38x28:r=25:d=0.2,crop=37:27:0:0",
     "-pix_fmt yuv420p -c:v ffv1 -colorspace bt709 -color_range pc -chroma_sample_location center", "yuv420p", 1, 1,
     8, Between, Between, &kBt709, true, 1},
    {"pattern_422.mkv", "testsrc2=s=64x48:r=25:d=0.2", "-pix_fmt yuv422p -c:v ffv1", "yuv422p", 1, 0, 8, First,
     Between, &kBt601, false, 1},
    // Rounded to 8 bits before the conversion.
    {"boxes_420p10.mkv", kBoxes, "-pix_fmt yuv420p10le -c:v ffv1", "yuv420p10le", 1, 1, 10, First, Between, &kBt601,
     false, 2},
    // An AVI; JPEG is full range with chroma midway.
    {"pattern_mjpeg.avi", "testsrc2=s=64x48:r=25:d=0.2", "-pix_fmt yuvj420p -c:v mjpeg -q:v 2", "yuvj420p", 1, 1, 8,
     Between, Between, &kBt601, true, 1},
    // Interleaved chroma is repacked into planes first.
    {"pattern_nv12.nut", "testsrc2=s=64x48:r=25:d=0.2", "-pix_fmt nv12 -c:v rawvideo", "yuv420p", 1, 1, 8, First,
     Between, &kBt601, false, 1},
    // Chroma quartered: swscale's exact path, bicubic; smooth colours keep
    // it near bilinear.
    {"gradient_411.mkv",
     "gradients=s=64x48:r=25:d=0.2:c0=orange:c1=navy:x0=0:y0=0:x1=63:y1=47:nb_colors=2:speed=0.01",
     "-pix_fmt yuv411p -c:v ffv1", "yuv411p", 2, 0, 8, First, Between, &kBt601, false, 4},
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.file; }

constexpr int kClipFrames = 3;
constexpr double kAccurateDb = 40, kReplicatedDb = 28;

std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool run(const std::string& command) { return std::system(("timeout 120 " + command).c_str()) == 0; }

fs::path clipPath(const ClipCase& c) { return test::TempDir() / c.file; }
fs::path decodedPath(const ClipCase& c) { return clipPath(c).string() + ".yuv"; }

// One ffmpeg run makes every clip, another writes out their decoded frames.
bool makeClips() {
    static const bool made = [] {
        std::string inputs, outputs, decodeInputs, decodeOutputs;
        int index = 0;
        for (const ClipCase& c : kClips) {
            inputs += std::string(" -f lavfi -i ") + c.source;
            outputs += " -map " + std::to_string(index) + ":v -frames:v " + std::to_string(kClipFrames) + " " +
                       c.options + " " + shellQuoted(clipPath(c));
            decodeInputs += " -i " + shellQuoted(clipPath(c));
            decodeOutputs += " -map " + std::to_string(index++) + ":v -f rawvideo -pix_fmt " + c.decoded + " " +
                             shellQuoted(decodedPath(c));
        }
        return run("ffmpeg -nostdin -v error -y" + inputs + outputs) &&
               run("ffmpeg -nostdin -v error -y" + decodeInputs + decodeOutputs);
    }();
    return made;
}

// The exact conversion of each frame ffmpeg decoded.
std::vector<TRaster> exactFrames(const ClipCase& c, int32_t width, int32_t height) {
    const std::vector<uint8_t> bytes = test::ReadFile(decodedPath(c));
    const size_t sampleBytes = c.bits > 8 ? 2 : 1;
    const double scale = 1.0 / (1 << (c.bits - 8));
    std::vector<TRaster> frames;
    size_t at = 0;
    while (true) {
        Planes p;
        p.width = width;
        p.height = height;
        p.shiftX = c.shiftX;
        p.shiftY = c.shiftY;
        for (int i = 0; i < 3; ++i) {
            const size_t count = static_cast<size_t>(p.planeWidth(i)) * p.planeHeight(i);
            if (at + count * sampleBytes > bytes.size()) return frames;
            for (size_t k = 0; k < count; ++k, at += sampleBytes)
                p.samples[i].push_back((sampleBytes == 2 ? bytes[at] | bytes[at + 1] << 8 : bytes[at]) * scale);
        }
        frames.push_back(exactConversion(p, c.siteX, c.siteY, *c.matrix, c.fullRange));
    }
}

class VideoColourTest : public testing::TestWithParam<ClipCase> {
protected:
    void SetUp() override { ASSERT_TRUE(makeClips()) << "ffmpeg could not make the clips"; }
};

// Preview, playback and export all render through LoadSourceFrame.
TEST_P(VideoColourTest, RenderedFramesMatchExactConversion) {
    const ClipCase& c = GetParam();
    TImageView view;
    for (int32_t n = 0; n < kClipFrames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        ASSERT_TRUE(LoadSourceFrame(view, clipPath(c), n).Ok);
        const TRaster& rendered = view.Bitmap();
        const std::vector<TRaster> exact = exactFrames(c, rendered.Width(), rendered.Height());
        ASSERT_EQ(exact.size(), static_cast<size_t>(kClipFrames));
        const Difference d = difference(rendered, exact[n]);
        EXPECT_GE(d.psnr, kAccurateDb);
        EXPECT_LE(d.largest, c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoColourTest, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<ClipCase>& info) {
                             std::string name = info.param.file;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

// The add path's conversion, replicating chroma, is far from exact on
// sharp colour edges: what the rendered frames would regress to.
TEST(VideoColourTest, ThumbnailConversionStepsColourEdges) {
    ASSERT_TRUE(makeClips());
    const ClipCase& boxes = kClips[0];
    std::unique_ptr<TVideoFrameSource> source = DefaultMediaFrameSource()();
    TVideoStreamInfo info;
    ASSERT_EQ(source->Open(clipPath(boxes), info), TVideoOpenResult::Opened);
    TRaster frame;
    ASSERT_TRUE(source->ReadFrame(0, frame));
    const Difference d = difference(frame, exactFrames(boxes, frame.Width(), frame.Height())[0]);
    EXPECT_LT(d.psnr, kReplicatedDb);
}

// A picture read ahead before the conversion changed is not handed over.
TEST(VideoColourTest, ConversionChangesFromTheNextFrame) {
    ASSERT_TRUE(makeClips());
    const ClipCase& boxes = kClips[0];
    std::unique_ptr<TVideoFrameSource> source = DefaultMediaFrameSource()();
    source->SetReadAhead(true);
    TVideoStreamInfo info;
    ASSERT_EQ(source->Open(clipPath(boxes), info), TVideoOpenResult::Opened);
    const std::vector<TRaster> exact = exactFrames(boxes, 64, 48);
    ASSERT_EQ(exact.size(), static_cast<size_t>(kClipFrames));
    TRaster frame;
    ASSERT_TRUE(source->ReadFrame(0, frame));
    source->SetConversion(TVideoConversion::Accurate);
    ASSERT_TRUE(source->ReadFrame(1, frame));
    EXPECT_LE(difference(frame, exact[1]).largest, boxes.tolerance);
    source->SetConversion(TVideoConversion::Fast);
    ASSERT_TRUE(source->ReadFrame(2, frame));
    EXPECT_LT(difference(frame, exact[2]).psnr, kReplicatedDb);
}

// `loopsmith-cli frames --dump` writes full pictures as they render.
TEST(VideoColourTest, DumpedPicturesMatchExactConversion) {
    std::error_code error;
    const fs::path cli = fs::canonical("/proc/self/exe", error).parent_path() / "loopsmith-cli";
    if (error || !fs::exists(cli)) GTEST_SKIP() << "loopsmith-cli is not built beside the tests";
    ASSERT_TRUE(makeClips());
    const ClipCase& boxes = kClips[0];
    const fs::path dump = test::TempDir() / "dump";
    ASSERT_TRUE(run(shellQuoted(cli) + " frames --dump " + shellQuoted(dump) + " " + shellQuoted(clipPath(boxes)) +
                    " >/dev/null"));
    const std::vector<TRaster> exact = exactFrames(boxes, 64, 48);
    ASSERT_EQ(exact.size(), static_cast<size_t>(kClipFrames));
    for (int n = 0; n < kClipFrames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        char name[16];
        std::snprintf(name, sizeof name, "%05d.png", n);
        const test::TDecoded dumped = test::DecodeBytes(fkPNG, test::ReadFile(dump / name));
        ASSERT_FALSE(dumped.aborted);
        EXPECT_LE(difference(dumped.image, exact[n]).largest, boxes.tolerance);
    }
}

}  // namespace
}  // namespace loopsmith
