// Decoding every frame of a 200-frame 640x480 animation: our LZW decoder
// against giflib's DGifSlurp on the same bytes, for full frames written by
// our encoder and for FFmpeg's optimised sub-rectangles with transparency.
// Prints the times and the ratio (giflib time / ours). Then the loader's
// whole walk (decode, compose, thumbnail every frame) against FFmpeg
// decoding and composing the same file.

#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gif/gif_animation_writer.h"
#include "gif/lzw_decoder.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "util/stream.h"

namespace {

using namespace loopsmith;
using Clock = std::chrono::steady_clock;
constexpr int kFrames = 200, kWidth = 640, kHeight = 480, kRounds = 5;

std::vector<uint8_t> makeFullFrameGif() {
    TMemoryStream out;
    TIOParams params;
    params.GifDelay = 4;
    TGifAnimationWriter writer(out);
    for (int k = 0; k < kFrames; ++k) {
        TRaster image(kWidth, kHeight, px24RGB);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = image.Scanline(y);
            for (int x = 0; x < kWidth; ++x) {
                // The ring centre moves one pixel right per frame, so no two frames are alike.
                double ring = std::sin(std::hypot(x - 320.0 - k, y - 240.0) / 9.0);
                row[3 * x] = static_cast<uint8_t>(128 + 100 * ring);
                // The divisor is 640 + 400 = 1040; the largest sum, 639 + 2 * 199 = 1037, stays
                // under it, so the value never passes 254.
                row[3 * x + 1] = static_cast<uint8_t>((x + 2 * k) * 255 / (kWidth + 400));
                row[3 * x + 2] = static_cast<uint8_t>(y * 255 / kHeight);
            }
        }
        // Each frame gets a fresh progress context whose abort flag stays false.
        bool abort = false;
        TProgressContext ctx(abort);
        writer.AddFrame(image, params, ctx);
    }
    // Finish has to run before the bytes are taken.
    writer.Finish();
    return out.bytes();
}

// Returns an empty vector when ffmpeg fails, which compare prints as skipped.
std::vector<uint8_t> makeFfmpegGif() {
    const auto path = std::filesystem::temp_directory_path() / "loopsmith-bench-ffmpeg.gif";
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=640x480:r=25 -frames:v 200 '" +
                          path.string() + "' </dev/null";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Walks the blocks and decodes every image with our decoder.
size_t decodeOurs(const std::vector<uint8_t>& gif) {
    TMemoryStream stream(gif);
    // Skips the 6-byte signature and the 7-byte screen descriptor, then the global colour table if
    // bit 0x80 of byte 10 is set: 3 << (n + 1) bytes, so n = 7 gives 768.
    size_t pos = 13 + ((gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0);
    std::vector<uint8_t> pixels;
    size_t decoded = 0;
    while (pos < gif.size()) {
        uint8_t block = gif[pos++];
        // Extension: skip its label, then each length-prefixed sub-block until the zero-length
        // terminator.
        if (block == 0x21) {
            pos++;
            while (pos < gif.size() && gif[pos]) pos += gif[pos] + 1u;
            pos++;
        } else if (block == 0x2C) {
            const uint8_t* d = gif.data() + pos;
            int w = d[4] | d[5] << 8, h = d[6] | d[7] << 8;
            bool interlaced = d[8] & 0x40;
            pos += 9 + ((d[8] & 0x80) ? 3u << ((d[8] & 7) + 1) : 0);
            // One buffer serves every image, resized to its width times height.
            pixels.resize(size_t(w) * h);
            // The decoder starts at the LZW data and leaves the stream just past it; the walk
            // carries on from there.
            stream.Seek(static_cast<int64_t>(pos));
            // Any decode failure ends the program.
            if (!DecodeGifLzw(stream, h, w, interlaced, pixels.data())) std::abort();
            pos = static_cast<size_t>(stream.Position());
            ++decoded;
        } else {
            // Any other byte, the trailer included, ends the walk.
            break;
        }
    }
    return decoded;
}

// Cursor over the bytes, handed to giflib as its user data.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

int readMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    // Clamped to what is left, so at the end fewer bytes than asked come back.
    size_t k = std::min<size_t>(size_t(n), r->bytes->size() - r->pos);
    std::memcpy(out, r->bytes->data() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

// giflib decodes every image into memory; the count comes from its ImageCount.
size_t decodeGiflib(const std::vector<uint8_t>& gif) {
    Reader reader{&gif};
    int error = 0;
    GifFileType* file = DGifOpen(&reader, readMemory, &error);
    if (!file) std::abort();
    DGifSlurp(file);  // this giflib stops at an empty comment block after the images
    size_t decoded = static_cast<size_t>(file->ImageCount);
    DGifCloseFile(file, &error);
    return decoded;
}

// Keeps the fastest of kRounds runs; a wrong frame count is reported on stderr, but its time still
// counts.
template <class Fn>
double bestSeconds(Fn fn, size_t expectFrames) {
    double best = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        auto t0 = Clock::now();
        size_t frames = fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        if (frames != expectFrames) std::fprintf(stderr, "decoded %zu frames, expected %zu\n", frames, expectFrames);
    }
    return best;
}

std::filesystem::path saveTemp(const std::vector<uint8_t>& gif) {
    const auto path = std::filesystem::temp_directory_path() / "loopsmith-bench-walk.gif";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
    return path;
}

// The loader fills a thumbnail strip, and its entry count is the number of frames walked.
size_t loaderWalk(const std::filesystem::path& path) {
    TThumbStrip strip;
    TMultiImageIO loader;
    loader.AttachMView(&strip);
    loader.LoadFramesFromFile(path);
    return static_cast<size_t>(strip.ImageCount());
}

// The output goes to ffmpeg's null muxer, and no count comes back, so success is taken to mean
// kFrames.
size_t ffmpegWalk(const std::filesystem::path& path) {
    std::string command = "ffmpeg -v error -i '" + path.string() + "' -f null - </dev/null";
    return std::system(command.c_str()) == 0 ? kFrames : 0;
}

void compare(const char* name, const std::vector<uint8_t>& gif) {
    if (gif.empty()) {
        std::printf("%s: skipped (ffmpeg not installed)\n", name);
        return;
    }
    std::printf("%s (%zu KB)\n", name, gif.size() / 1024);
    double ours = bestSeconds([&] { return decodeOurs(gif); }, kFrames);
    double giflib = bestSeconds([&] { return decodeGiflib(gif); }, kFrames);
    std::printf("  decode   ours %7.1f ms   giflib %7.1f ms   giflib/ours %.2fx\n", ours * 1e3, giflib * 1e3,
                giflib / ours);
    // Saved to disk because both walks read from a path.
    const auto path = saveTemp(gif);
    double walk = bestSeconds([&] { return loaderWalk(path); }, kFrames);
    double ffmpeg = bestSeconds([&] { return ffmpegWalk(path); }, kFrames);
    std::printf("  walk     ours %7.1f ms   ffmpeg %7.1f ms   ours/ffmpeg %.2fx\n", walk * 1e3, ffmpeg * 1e3,
                walk / ffmpeg);
}

}  // namespace

int main() {
    std::printf("Decoding %d frames of %dx%d, best of %d runs\n", kFrames, kWidth, kHeight, kRounds);
    compare("full frames (our encoder)", makeFullFrameGif());
    compare("sub-rectangles + transparency (ffmpeg)", makeFfmpegGif());
    return 0;
}
