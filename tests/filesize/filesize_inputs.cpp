/*
 * Builds the shared file-size inputs lazily. Each public getter holds a function-local static, so
 * the first call makes its input and later calls return that same object. Making an input means
 * running ffmpeg, listing the fixtures under the test data folder, or drawing and writing PPM
 * frames to the temporary folder. PlainExport runs ExportGif into a new temporary file and returns
 * that file's bytes. Thumbnails loads each checked entry and shrinks it into a 60-pixel box.
 */
#include "filesize/filesize_inputs.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "imaging/image_proc.h"
#include "render/frame_render.h"
#include "render/image_view.h"
#include "support/test_support.h"

namespace loopsmith::filesizetest {

namespace {

// Stretch mode, so each source is scaled to exactly width x height whatever its own size.
TExportSettings settingsOf(int32_t width, int32_t height, int32_t delayMs) {
    TExportSettings s;
    s.Width = width;
    s.Height = height;
    s.DelayMs = delayMs;
    s.SizeMode = smStretch;
    return s;
}

// Binary PPM (P6): an ASCII header with width, height and maximum 255, then three bytes per pixel,
// row by row, with no padding.
void writePpm(const std::filesystem::path& path, const TRaster& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6 " << image.Width() << ' ' << image.Height() << " 255\n";
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
            const TRGB c = image.PixelRGB(x, y);
            out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
        }
}

// Clips the rectangle to the image on every side, so a negative origin or an overhanging rectangle
// fills only the overlap.
void fill(TRaster& image, int32_t x0, int32_t y0, int32_t w, int32_t h, TRGB colour) {
    for (int32_t y = std::max(y0, 0); y < std::min(y0 + h, image.Height()); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x0 + w, image.Width()); ++x) image.SetPixelRGB(x, y, colour);
}

// Frame n: lines of "words" (dark blocks of a seeded width) appear one
// every 5 frames; the pointer moves 3 pixels right and 1 up a frame.
TRaster screenFrame(int32_t n) {
    TRaster frame(160, 120, px24RGB);
    fill(frame, 0, 0, 160, 120, MakeRGB(0x3a, 0x6e, 0xa5));
    fill(frame, 10, 8, 140, 104, MakeRGB(0xf0, 0xf0, 0xf0));
    fill(frame, 10, 8, 140, 9, MakeRGB(0x2b, 0x57, 0x9a));
    // The seed restarts on every call, so earlier lines are drawn identically in later frames;
    // only new lines and the pointer differ between frames.
    uint32_t seed = 7;
    // Line L appears once n ≥ 5L: frame 0 has one line, frame 5 has two, and frames 35 onward have
    // all eight.
    for (int32_t line = 0; line < 8 && line * 5 <= n; ++line) {
        for (int32_t x = 14; x < 140;) {
            // Linear congruential step; the modulo 2^32 comes from unsigned wrap-around.
            seed = seed * 1664525u + 1013904223u;
            // The top three bits pick 0..7, giving words 4..25 pixels wide, e.g. 5 gives 19.
            const int32_t word = 4 + static_cast<int32_t>(seed >> 29) * 3;
            // Every other column is a one-pixel stroke whose height, 5 or 6, comes from one bit of
            // the seed; strokes stop at x = 140.
            for (int32_t c = 0; c < word && x + c < 140; c += 2)
                fill(frame, x + c, 22 + line * 10, 1, 5 + static_cast<int32_t>((seed >> (c % 16)) & 1),
                     MakeRGB(0x20, 0x20, 0x20));
            // A four-pixel gap separates words.
            x += word + 4;
        }
    }
    // 4 x 6 pointer at (20 + 3n, 100 - n): frame 0 at (20,100), frame 39 at (137,61).
    fill(frame, 20 + 3 * n, 100 - n, 4, 6, MakeRGB(0, 0, 0));
    return frame;
}

Input makeVideoClip() {
    Input input{"video clip", {}, settingsOf(128, 96, 40)};
    const auto clip = test::TempDir() / "filesize-motion.mp4";
    const std::string command = "timeout 120 ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=128x96:rate=25 "
                                "-frames:v 60 -c:v mpeg4 -q:v 3 '" + clip.string() + "'";
    // If ffmpeg fails or times out, the list stays empty, which marks the input as not made.
    if (std::system(command.c_str()) != 0) return input;
    // One entry per frame index 0..59 of the same clip.
    for (int32_t n = 0; n < 60; ++n) input.list.push_back({clip.string(), "", {true, n, {}, {}}});
    return input;
}

Input makePhotos() {
    Input input{"photos", {}, settingsOf(128, 96, 200)};
    const std::filesystem::path data = LOOPSMITH_TEST_DATA;
    for (const char* file :
         {"jpeg/rgb_444_pil.jpg", "jpeg/rgb_progressive_pil.jpg", "jpeg/rgb_420_dpcm_imagemagick.jpg",
          "jpeg/exif_exiftool.jpg", "jpeg/cmyk_imagemagick.jpg", "jpeg/grey_cjpeg.jpg", "png/rgb8_trns.png",
          "png/rgba8.png", "png/rgb16_interlaced.png", "png/pal8_interlaced.png"})
        input.list.push_back({(data / file).string(), file, {true, 0, {}, {}}});
    return input;
}

Input makeScreenRecording() {
    Input input{"screen recording", {}, settingsOf(160, 120, 40)};
    const auto dir = test::TempDir() / "filesize-screen";
    std::filesystem::create_directories(dir);
    for (int32_t n = 0; n < 40; ++n) {
        // Numbered 100..139 so every name has the same length and the names sort in frame order.
        const auto path = dir / ("frame" + std::to_string(100 + n) + ".ppm");
        writePpm(path, screenFrame(n));
        input.list.push_back({path.string(), "", {true, 0, {}, {}}});
    }
    return input;
}

}  // namespace

const Input& VideoClip() {
    // Built on the first call only; C++ makes the initialisation of a function-local static
    // thread-safe.
    static const Input input = makeVideoClip();
    return input;
}

const Input& Photos() {
    static const Input input = makePhotos();
    return input;
}

const Input& ScreenRecording() {
    static const Input input = makeScreenRecording();
    return input;
}

std::vector<uint8_t> PlainExport(const std::vector<TFrameListEntry>& list, const TExportSettings& settings) {
    // The counter gives each export its own file name, so later calls do not overwrite earlier
    // results.
    static int serial = 0;
    const auto path = test::TempDir() / ("filesize-plain-" + std::to_string(serial++) + ".gif");
    TImageView view;
    ExportGif(list, path, settings, view);
    return test::ReadFile(path);
}

std::vector<TRaster> Thumbnails(const std::vector<TFrameListEntry>& list) {
    std::vector<TRaster> thumbs(list.size());
    TImageView view;
    for (size_t i = 0; i < list.size(); ++i) {
        // Unchecked or unloadable entries keep a default TRaster, so thumbs stays indexed like the
        // list.
        if (!list[i].Rec.Checked || !LoadSourceFrame(view, list[i].FullPath, list[i].Rec.FrameIndex).Ok) continue;
        const TRaster& frame = view.Bitmap();
        // The factor fits the longer side to 60: 200 x 100 gives 0.3, i.e. 60 x 30.
        const double fit = std::min(60.0 / frame.Width(), 60.0 / frame.Height());
        // max(1, …) keeps a thin side at one pixel: 600 x 5 gives 60 x 0.5, which would truncate
        // to 0, so it becomes 1.
        thumbs[i] = ResampleFastLinear(frame, std::max(1, static_cast<int>(frame.Width() * fit)),
                                       std::max(1, static_cast<int>(frame.Height() * fit)));
    }
    return thumbs;
}

}  // namespace loopsmith::filesizetest
