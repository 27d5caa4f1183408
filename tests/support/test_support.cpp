/*
 * Implements the shared test helpers: decoding through the format registry's readers, an
 * independent GIF read with giflib, loading PAM references, pixel comparison and temporary files.
 * DecodeBytes and the fixture loop look up a reader by file kind and read with a progress context
 * tied to the result's aborted flag; the fixture loop then compares the image with ReadPam's
 * picture through ComparePictures. DecodeWithGiflib walks a GIF record by record through an
 * in-memory reader, while SlurpWithGiflib hands the same reader to DGifSlurp.
 */
#include "support/test_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "formats/format_registry.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith::test {

// When the registry has no decoding reader for the kind, the result has an empty image and the
// expectation fails; the aborted flag in the result is the one the progress context sets.
TDecoded DecodeBytes(TFileKind kind, const std::vector<uint8_t>& bytes, int32_t index, bool paramsOnly, TIOParams params) {
    TDecoded d{{}, std::move(params), false};
    const TFileFormatInfo* info = FindFormatByKind(kind);
    EXPECT_TRUE(info && info->Reader && info->Reader->Decode);
    if (!info || !info->Reader || !info->Reader->Decode) return d;
    d.params.SetImageIndex(index);
    TMemoryStream stream(bytes);
    TProgressContext ctx(d.aborted);
    info->Reader->Read(stream, d.image, d.params, ctx, paramsOnly);
    return d;
}

namespace {

// False when fixtures[row] could not be compared.
bool expectFixtureMatches(const std::vector<TFixtureImage>& fixtures, size_t row, const TFixtureCheck& check,
                          const TIOParams& start) {
    // Reads straight from the fixture file rather than from memory. The check callback still runs
    // after a pixel mismatch, because EXPECT_EQ does not stop the function.
    const TFixtureImage& fixture = fixtures[row];
    const TFileFormatInfo* info = FindFormatByKind(fixture.kind);
    EXPECT_TRUE(info && info->Reader && info->Reader->Decode);
    if (!info || !info->Reader || !info->Reader->Decode) return false;
    TDecoded d{{}, start, false};
    d.params.SetImageIndex(fixture.index);
    TFileStream file(fixture.file, TFileMode::Read);
    TProgressContext ctx(d.aborted);
    info->Reader->Read(file, d.image, d.params, ctx, false);
    EXPECT_FALSE(d.aborted);
    const TRaster reference = ReadPam(fixture.reference);
    EXPECT_FALSE(reference.IsEmpty()) << fixture.reference;
    if (d.aborted || reference.IsEmpty()) return false;
    EXPECT_EQ(ComparePictures(d.image, reference, fixture.tolerance), "");
    if (check) check(row, d, reference);
    return true;
}

}  // namespace

int ExpectFixturesMatchReferences(const std::vector<TFixtureImage>& fixtures, const TFixtureCheck& check,
                                  const TIOParams& start) {
    int compared = 0;
    for (size_t row = 0; row < fixtures.size(); ++row) {
        SCOPED_TRACE(fixtures[row].file.filename().string() + " #" + std::to_string(fixtures[row].index));
        // The bool result adds 1 or 0, so the count covers only fixtures that were actually
        // compared.
        compared += expectFixtureMatches(fixtures, row, check, start);
    }
    return compared;
}

std::vector<std::filesystem::path> FilesWithExtensions(const std::filesystem::path& folder,
                                                       std::initializer_list<std::string_view> extensions) {
    std::vector<std::filesystem::path> files;
    // Lists only the folder's own entries, not subfolders. extension() keeps the leading dot and
    // the match is exact, so ".BMP" does not match ".bmp".
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            files.push_back(entry.path());
    }
    // Directory order is unspecified, so sorting keeps test order and failure messages stable.
    std::sort(files.begin(), files.end());
    return files;
}

TRaster MakePhotoLike(int32_t w, int32_t h, uint32_t seed) {
    // The state is derived from the seed by a fixed multiply plus 1, so seed 0 gives state 1. The
    // same seed and size give the same picture.
    uint32_t state = seed * 2654435761u + 1;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        // A linear congruential step. The top 4 bits give 0 to 15, so the noise lies in -8 to 7;
        // it is drawn three times per pixel.
        return static_cast<int>(state >> 28) - 8;
    };
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return MakeRGBRaster(w, h, [&](int32_t x, int32_t y) {
        double fx = double(x) / w, fy = double(y) / h;
        double ring = std::sin(std::hypot(fx - 0.6, fy - 0.4) * 25.0);
        return MakeRGB(clamp(255 * fx + 40 * ring + noise()), clamp(200 * fy + 30 * ring + noise()),
                       clamp(128 + 100 * std::sin(6 * fx * fy) + noise()));
    });
}

namespace {

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;
};

// giflib's input callback copies up to count bytes from the current position; near the end of the
// vector it returns fewer, down to 0.
int readFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    size_t left = reader->bytes->size() - reader->position;
    size_t n = std::min(left, static_cast<size_t>(count));
    std::memcpy(buffer, reader->bytes->data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

// Rows come in file order; put interlaced ones where they are shown.
std::vector<uint8_t> readRows(GifFileType* gif, int width, int height, bool interlaced) {
    std::vector<uint8_t> pixels(size_t(width) * height);
    std::vector<int> order;
    // Interlaced rows arrive in four passes: every 8th from row 0, every 8th from 4, every 4th
    // from 2 and every 2nd from 1. For height 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, and
    // each line read is stored at that row.
    if (interlaced) {
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < height; ++y) order.push_back(y);
    }
    for (int y : order)
        if (DGifGetLine(gif, pixels.data() + size_t(y) * width, width) != GIF_OK) return {};
    return pixels;
}

// Blocks of one extension, the first one included.
std::vector<std::vector<uint8_t>> readExtension(GifFileType* gif, int& code, bool& ok) {
    std::vector<std::vector<uint8_t>> blocks;
    GifByteType* data = nullptr;
    // Each sub-block starts with its length byte, which is skipped; a null data pointer marks the
    // terminator and ends the loop.
    ok = DGifGetExtension(gif, &code, &data) == GIF_OK;
    while (ok && data) {
        blocks.emplace_back(data + 1, data + 1 + data[0]);
        ok = DGifGetExtensionNext(gif, &data) == GIF_OK;
    }
    return blocks;
}

}  // namespace

// Walks the records one by one: giflib's DGifSlurp of this version fails
// on an extension without sub-blocks, which the GIF rules allow.
GiflibFile DecodeWithGiflib(const std::vector<uint8_t>& bytes) {
    GiflibFile out;
    MemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readFromMemory, &error);
    if (!gif) {
        out.error = GifErrorString(error);
        return out;
    }
    out.screenWidth = gif->SWidth;
    out.screenHeight = gif->SHeight;
    // Holds what a graphic control extension said until the next image descriptor takes it, and is
    // then reset, so one extension applies to one image only.
    GiflibFrame pending;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        if (type == TERMINATE_RECORD_TYPE) {
            out.ok = true;
            break;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            GiflibFrame frame = pending;
            pending = GiflibFrame{};
            frame.left = gif->Image.Left;
            frame.top = gif->Image.Top;
            frame.width = gif->Image.Width;
            frame.height = gif->Image.Height;
            frame.interlaced = gif->Image.Interlace;
            const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
            for (int c = 0; map && c < map->ColorCount; ++c)
                frame.colours.push_back(MakeRGB(map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue));
            frame.indices = readRows(gif, frame.width, frame.height, frame.interlaced);
            if (frame.indices.size() != size_t(frame.width) * frame.height) break;
            out.frames.push_back(std::move(frame));
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            bool ok = false;
            auto blocks = readExtension(gif, code, ok);
            if (!ok) break;
            if (code == GRAPHICS_EXT_FUNC_CODE && !blocks.empty() && blocks[0].size() >= 4) {
                // Bits 2 to 4 of the packed byte are the disposal and bit 0 is the transparency
                // flag; the delay is little-endian in bytes 1 and 2. For example, packed 0x09 with
                // bytes 0x0A 0x00 and index 7 gives disposal 2, delay 10 and transparent index 7.
                pending.disposal = (blocks[0][0] >> 2) & 7;
                pending.delayCs = blocks[0][1] | (blocks[0][2] << 8);
                pending.transparentIndex = (blocks[0][0] & 1) ? blocks[0][3] : -1;
            } else if (code == COMMENT_EXT_FUNC_CODE) {
                for (auto& b : blocks) out.comments.emplace_back(b.begin(), b.end());
            } else if (code == APPLICATION_EXT_FUNC_CODE && blocks.size() >= 2 && blocks[0].size() == 11 &&
                       std::memcmp(blocks[0].data(), "NETSCAPE2.0", 11) == 0 && blocks[1].size() >= 3) {
                // The second sub-block holds the loop count little-endian in bytes 1 and 2, so the
                // bytes 01 00 00 give 0.
                out.loopCount = blocks[1][1] | (blocks[1][2] << 8);
            }
        }
    }
    // Any break before the terminator leaves ok false, and the error is taken from the handle
    // before it is closed.
    if (!out.ok) out.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return out;
}

namespace {

// The loop count of a NETSCAPE2.0 block among one image's extensions.
int loopCountIn(const ExtensionBlock* blocks, int count) {
    // DGifSlurp keeps an application extension as one block followed by its data sub-blocks, so
    // the 11-byte identifier and the data are looked for in neighbouring blocks, and the data must
    // begin with sub-block id 1. Stopping at count - 1 keeps i + 1 in range.
    for (int i = 0; i + 1 < count; ++i) {
        const ExtensionBlock& app = blocks[i];
        const ExtensionBlock& data = blocks[i + 1];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
            data.ByteCount >= 3 && data.Bytes[0] == 1)
            return data.Bytes[1] | (data.Bytes[2] << 8);
    }
    return -1;
}

}  // namespace

GiflibSlurp SlurpWithGiflib(const std::vector<uint8_t>& bytes) {
    GiflibSlurp out;
    MemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readFromMemory, &error);
    if (!gif) {
        out.error = GifErrorString(error);
        return out;
    }
    out.ok = DGifSlurp(gif) == GIF_OK;
    if (!out.ok) out.error = GifErrorString(gif->Error);
    // Images are copied only when the slurp succeeded; the loop count comes from the first image
    // whose extensions carry one.
    for (int i = 0; out.ok && i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const size_t size = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
        out.images.emplace_back(image.RasterBits, image.RasterBits + size);
        if (out.loopCount < 0) out.loopCount = loopCountIn(image.ExtensionBlocks, image.ExtensionBlockCount);
    }
    DGifCloseFile(gif, &error);
    return out;
}

void ExpectGiflibReadsWhole(const std::filesystem::path& path) {
    GiflibSlurp slurp = SlurpWithGiflib(ReadFile(path));
    if (!slurp.ok) ADD_FAILURE() << "giflib's DGifSlurp refuses " << path << ": " << slurp.error;
    else if (slurp.images.empty()) ADD_FAILURE() << "giflib's DGifSlurp finds no image in " << path;
}

TRaster ReadPam(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic, key;
    in >> magic;
    // Only PAM (P7) is read; any other magic gives an empty raster.
    if (magic != "P7") return {};
    int width = 0, height = 0, depth = 0, maxval = 0;
    // Header keys are read as words and unknown ones skip to the end of their line; the loop also
    // stops at end of file.
    while (in >> key && key != "ENDHDR") {
        if (key == "WIDTH") in >> width;
        else if (key == "HEIGHT") in >> height;
        else if (key == "DEPTH") in >> depth;
        else if (key == "MAXVAL") in >> maxval;
        else in.ignore(1 << 16, '\n');  // TUPLTYPE and comments
    }
    // Skips the single newline after ENDHDR so the pixel data starts at the next byte.
    in.get();
    if (width <= 0 || height <= 0 || depth < 1 || depth > 4 || maxval != 255) return {};
    std::vector<uint8_t> data(size_t(width) * height * depth);
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) return {};
    TRaster out(width, height, px24RGB);
    // Depths 2 and 4 carry alpha as their last sample; depths 1 and 2 are grey, copied into all
    // three colour channels.
    const bool alpha = depth == 2 || depth == 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = data.data() + (size_t(y) * width + x) * depth;
            out.SetPixelRGB(x, y, depth >= 3 ? MakeRGB(p[0], p[1], p[2]) : MakeRGB(p[0], p[0], p[0]));
            if (alpha) out.AlphaChannel().Scanline(y)[x] = p[depth - 1];
        }
    return out;
}

std::string ComparePictures(const TRaster& actual, const TRaster& expected, int tolerance) {
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
        return "size " + std::to_string(actual.Width()) + "x" + std::to_string(actual.Height()) + ", expected " +
               std::to_string(expected.Width()) + "x" + std::to_string(expected.Height());
    for (int32_t y = 0; y < actual.Height(); ++y)
        for (int32_t x = 0; x < actual.Width(); ++x) {
            // Colour is compared only where the expected pixel is visible (alpha above 0), so
            // colours under full transparency may differ. With tolerance 2, 100 against 102 passes
            // and 100 against 103 fails.
            const int a = actual.Alpha(x, y), e = expected.Alpha(x, y);
            const TRGB ca = actual.PixelRGB(x, y), ce = expected.PixelRGB(x, y);
            const bool colourOff = e > 0 && (std::abs(ca.r - ce.r) > tolerance || std::abs(ca.g - ce.g) > tolerance ||
                                              std::abs(ca.b - ce.b) > tolerance);
            if (std::abs(a - e) > tolerance || colourOff) {
                char text[160];
                std::snprintf(text, sizeof text, "pixel (%d,%d): rgba %d,%d,%d,%d, expected %d,%d,%d,%d", x, y, ca.r,
                              ca.g, ca.b, a, ce.r, ce.g, ce.b, e);
                return text;
            }
        }
    return {};
}

std::filesystem::path TempDir() {
    // The folder is made once per process, on the first call. The exit handler rebuilds the same
    // path from the process id and ignores removal errors.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("loopsmith-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("loopsmith-test-" + std::to_string(::getpid())),
                                        ec);
        });
        return d;
    }();
    return dir;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace loopsmith::test
