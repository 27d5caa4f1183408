#include "codecs/emf_decoder.h"

#include <emf2svg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/decoder_support.h"
#include "codecs/svg_raster.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

constexpr size_t kMaxRecords = size_t{1} << 22;
// What libemf2svg writes grows with the records; more than this is no
// drawing we want to parse.
constexpr size_t kMaxSvgBytes = size_t{128} << 20;
constexpr size_t kHeaderBytes = 88;  // through szlMillimeters
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr double kHundredthsMmPerInch = 2540;
constexpr size_t kDescriptionAt = 60;  // nDescription, offDescription
constexpr size_t kPixelFormatAt = 88;  // cbPixelFormat, offPixelFormat (longer headers)

uint32_t u32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
int64_t i32(std::span<const uint8_t> b, size_t at) { return static_cast<int32_t>(u32(b, at)); }

struct Rect {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

Rect rectAt(std::span<const uint8_t> b, size_t at) { return {i32(b, at), i32(b, at + 4), i32(b, at + 8), i32(b, at + 12)}; }

// The stated picture: its size in pixels and where it lies in the SVG
// libemf2svg writes, whose units are the reference device's pixels counted
// from the bounds' corner.
struct Drawing {
    int64_t width = 0, height = 0;
    TSvgArea area;
};

// Reference device pixels per millimetre, as the header states them; a
// device it does not describe is taken to be a 96 dpi screen.
double devicePerMm(int64_t pixels, int64_t millimetres) {
    if (pixels > 0 && millimetres > 0) return static_cast<double>(pixels) / static_cast<double>(millimetres);
    return kMetafileDpi / 25.4;
}

// The frame is in hundredths of a millimetre; the bounds, in device pixels,
// include both edges.
Drawing statedDrawing(std::span<const uint8_t> b) {
    const Rect bounds = rectAt(b, 8);
    const Rect frame = rectAt(b, 24);
    Drawing d;
    if (frame.right > frame.left && frame.bottom > frame.top) {
        const double kx = devicePerMm(i32(b, 72), i32(b, 80)) / 100, ky = devicePerMm(i32(b, 76), i32(b, 84)) / 100;
        d.width = LengthToPixels(static_cast<double>(frame.right - frame.left), kHundredthsMmPerInch);
        d.height = LengthToPixels(static_cast<double>(frame.bottom - frame.top), kHundredthsMmPerInch);
        d.area = {static_cast<double>(frame.left) * kx - static_cast<double>(bounds.left),
                  static_cast<double>(frame.top) * ky - static_cast<double>(bounds.top),
                  static_cast<double>(frame.right - frame.left) * kx, static_cast<double>(frame.bottom - frame.top) * ky};
    } else {
        d.width = bounds.right - bounds.left + 1;
        d.height = bounds.bottom - bounds.top + 1;
        d.area = {0, 0, static_cast<double>(d.width), static_cast<double>(d.height)};
    }
    return d;
}

bool headerValid(std::span<const uint8_t> b) {
    if (b.size() < kHeaderBytes || u32(b, 0) != kEmrHeader || u32(b, 40) != kSignature) return false;
    const uint32_t size = u32(b, 4);
    return size >= kHeaderBytes && size <= b.size() && size % 4 == 0;
}

// The records up to and including EMR_EOF, each whole and aligned; what
// follows the end record is not handed on. Empty when the chain breaks.
std::span<const uint8_t> recordChain(std::span<const uint8_t> b) {
    size_t at = 0;
    for (size_t n = 0; n < kMaxRecords; ++n) {
        if (b.size() - at < 8) return {};
        const uint32_t type = u32(b, at), size = u32(b, at + 4);
        if (size < 8 || size % 4 != 0 || size > b.size() - at) return {};
        at += size;
        if (type == kEmrEof) return b.first(at);
    }
    return {};
}

// libemf2svg reads the header's description and pixel format where their
// offsets point, without checking them against the record. Neither is
// drawn, so both are dropped before it sees them.
void forgetHeaderExtras(std::vector<char>& contents) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
    const uint32_t headerSize = u32(bytes, 4);
    std::fill_n(contents.begin() + kDescriptionAt, 8, 0);
    if (headerSize >= kPixelFormatAt + 8) std::fill_n(contents.begin() + kPixelFormatAt, 8, 0);
}

struct MallocFree {
    void operator()(char* p) const { std::free(p); }
};

// At its natural scale: how libemf2svg scales to a size of ours depends
// on the records, while its natural units follow from the header.
bool convertToSvg(std::span<const uint8_t> records, std::string& svg) {
    std::vector<char> contents(records.begin(), records.end());
    forgetHeaderExtras(contents);
    char nameSpace[] = "";
    generatorOptions options{};
    options.nameSpace = nameSpace;
    options.svgDelimiter = true;
    // EMF+ records come with plain EMF twins in dual files; the plain ones
    // are what the library draws soundly.
    options.emfplus = false;
    char* out = nullptr;
    size_t length = 0;
    const int ok = emf2svg(contents.data(), contents.size(), &out, &length, &options);
    const std::unique_ptr<char, MallocFree> owned(out);
    if (!ok || !out || length == 0 || length > kMaxSvgBytes) return false;
    svg.assign(out, length);
    return true;
}

bool decodeInto(std::span<const uint8_t> bytes, TRaster& image, TIOParams& params, TProgressContext& ctx,
                bool paramsOnly) {
    if (!headerValid(bytes)) {
        ctx.Fail(TReadError::Corrupt, "no valid EMF header record");
        return false;
    }
    const Drawing size = statedDrawing(bytes);
    if (!DrawableSize(size.width, size.height)) {
        ctx.Fail(TReadError::TooLarge, "the stated size " + std::to_string(size.width) + " x " +
                                           std::to_string(size.height) + " cannot be drawn");
        return false;
    }
    const std::span<const uint8_t> records = recordChain(bytes);
    if (records.empty()) {
        ctx.Fail(TReadError::Corrupt, "the record chain breaks before its end record");
        return false;
    }
    const auto width = static_cast<int32_t>(size.width), height = static_cast<int32_t>(size.height);
    params.ImageWidth = params.OriginalWidth = width;
    params.ImageHeight = params.OriginalHeight = height;
    params.DotsPerInchX = params.DotsPerInchY = kMetafileDpi;
    params.ChannelBits = 8;
    params.ChannelCount = 4;
    params.SetImageCount(1);
    if (paramsOnly) return true;
    // libemf2svg trusts offsets and counts inside records that our checks
    // do not reach, and librsvg with cairo can spend minutes on what it
    // writes: both run in a process of their own, under a time limit.
    return DrawIsolated(
        width, height,
        [&](TRaster& picture) {
            std::string svg;
            return convertToSvg(records, svg) && DrawSvg(svg, size.area, width, height, picture);
        },
        image, ctx);
}

void readEmfImage(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ReadEmfStream(stream, image, params, ctx, paramsOnly);
}

}  // namespace

void ReadEmfStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ReadMetafileStream(stream, image, params, ctx, paramsOnly, decodeInto);
}

const TImageReader& EmfImageReader() {
    static const TImageReader reader{readEmfImage};
    return reader;
}

}  // namespace loopsmith
