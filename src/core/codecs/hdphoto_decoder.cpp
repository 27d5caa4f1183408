#include "codecs/hdphoto_decoder.h"

#include "codecs/decoder_support.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codecs/isolated_run.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

// jxrlib's headers define min, max and the SAL words as macros: they come
// after every other header, and the two that clash are taken back.
#include <JXRGlue.h>
#undef min
#undef max

namespace loopsmith {

namespace {

constexpr size_t kMaxFileBytes = size_t{512} << 20;
// A flat macroblock still costs a few bits per channel, so even synthetic
// pictures stay below this; anything claiming more from a small file is
// refused before jxrlib sizes its buffers by it.
constexpr uint64_t kMaxPixelsPerByte = 1024;
constexpr uint64_t kSmallImagePixels = uint64_t{1} << 24;
// jxrlib decodes in macroblock rows of 16 lines; a band of that many keeps
// its output buffer small whatever the pixel format.
constexpr int32_t kBandRows = 16;

// ---- the container ------------------------------------------------------------------

// The tags jxrlib needs to find and size the image. It asserts on the
// types of the metadata tags and prints every tag it does not know: with
// only these, a file with odd metadata still reads. The orientation tag
// goes too: turned pictures are read as stored.
constexpr uint16_t kNeededTags[] = {
    0xBC01,          // pixel format
    0xBC80, 0xBC81,  // width, height
    0xBC82, 0xBC83,  // resolution
    0xBCC0, 0xBCC1,  // image plane offset and size
    0xBCC2, 0xBCC3,  // planar alpha offset and size
};
constexpr uint16_t kPixelFormatTag = 0xBC01;
constexpr size_t kEntryBytes = 12;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | uint32_t{le16(p + 2)} << 16; }

// Rewrites the first directory in place with the needed entries alone.
bool keepNeededTags(std::vector<uint8_t>& file, TReadStatus& why) {
    if (file.size() < 8) return RejectTruncated(why, file.size());
    // "II", the HD Photo identifier 0xBC and a version of 0 or 1.
    if (file[0] != 'I' || file[1] != 'I' || file[2] != 0xBC) return Reject(why, TReadError::Corrupt, "no HD Photo signature");
    if (file[3] > 1) return Reject(why, TReadError::Unsupported, "version " + std::to_string(file[3]));
    const uint64_t directory = le32(file.data() + 4);
    if (directory + 2 > file.size()) return RejectTruncated(why, file.size());
    const size_t count = le16(file.data() + directory);
    const size_t first = static_cast<size_t>(directory) + 2;
    if (count == 0 || count == 0xFFFF) return Reject(why, TReadError::Corrupt, "bad tag count " + std::to_string(count));
    if (first + count * kEntryBytes > file.size()) return RejectTruncated(why, file.size());
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = file.data() + first + i * kEntryBytes;
        const uint16_t tag = le16(entry);
        if (std::find(std::begin(kNeededTags), std::end(kNeededTags), tag) == std::end(kNeededTags)) continue;
        if (tag == kPixelFormatTag && uint64_t{le32(entry + 8)} + 16 > file.size()) return RejectTruncated(why, file.size());
        std::memmove(file.data() + first + kept * kEntryBytes, entry, kEntryBytes);
        ++kept;
    }
    if (kept == 0) return Reject(why, TReadError::Corrupt, "no image tags");
    file[directory] = static_cast<uint8_t>(kept);
    file[directory + 1] = static_cast<uint8_t>(kept >> 8);
    return true;
}

// ---- jxrlib's objects ----------------------------------------------------------------

struct StreamCloser {
    void operator()(WMPStream* stream) const { stream->Close(&stream); }
};
struct DecoderReleaser {
    void operator()(PKImageDecode* decoder) const { decoder->Release(&decoder); }
};
using StreamHandle = std::unique_ptr<WMPStream, StreamCloser>;
using DecoderHandle = std::unique_ptr<PKImageDecode, DecoderReleaser>;

StreamHandle openMemory(std::vector<uint8_t>& bytes, ERR& err) {
    WMPStream* raw = nullptr;
    err = CreateWS_Memory(&raw, bytes.data(), bytes.size());
    StreamHandle stream(raw);
    return Failed(err) ? nullptr : std::move(stream);
}

DecoderHandle openDecoder(WMPStream& stream, ERR& err) {
    PKImageDecode* raw = nullptr;
    err = PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&raw));
    if (Failed(err) || !raw) return nullptr;
    DecoderHandle decoder(raw);
    err = decoder->Initialize(decoder.get(), &stream);
    if (Failed(err)) return nullptr;
    return decoder;
}

// ---- why it failed ----------------------------------------------------------------------

const char* jxrErrorName(ERR err) {
    switch (err) {
        case WMP_errNotYetImplemented: return "not yet implemented";
        case WMP_errOutOfMemory: return "out of memory";
        case WMP_errFileIO: return "file I/O";
        case WMP_errBufferOverflow: return "read past the end of the data";
        case WMP_errInvalidParameter: return "invalid parameter";
        case WMP_errInvalidArgument: return "invalid argument";
        case WMP_errUnsupportedFormat: return "unsupported format";
        case WMP_errIncorrectCodecVersion: return "incorrect codec version";
        case WMP_errIndexNotFound: return "index not found";
        case WMP_errOutOfSequence: return "out of sequence";
        case WMP_errIncorrectCodecSubVersion: return "incorrect codec subversion";
        default: return "failure";
    }
}

// The one translator from jxrlib's codes to our kinds.
TReadStatus jxrFailure(ERR err) {
    const std::string words = "jxrlib: " + std::string(jxrErrorName(err)) + " (" + std::to_string(err) + ")";
    switch (err) {
        case WMP_errOutOfMemory: return ReadFailure(TReadError::TooLarge, words);
        case WMP_errFileIO:
        case WMP_errBufferOverflow: return ReadFailure(TReadError::Truncated, words);
        case WMP_errNotYetImplemented:
        case WMP_errUnsupportedFormat:
        case WMP_errIncorrectCodecVersion:
        case WMP_errIncorrectCodecSubVersion: return ReadFailure(TReadError::Unsupported, words);
        case WMP_errIndexNotFound: return ReadFailure(TReadError::NoFrame, words);
        default: return ReadFailure(TReadError::Corrupt, words);
    }
}

// ---- what the header says ------------------------------------------------------------------

// How colour samples become 8-bit values.
enum class Tone { Srgb, Linear, Ink };

// The file's own pixel format, as jxrlib hands its rows over.
struct NativeLayout {
    BITDEPTH_BITS depth = BD_8;
    uint32_t pixelBits = 0;
    uint32_t sampleBytes = 0;  // 0 for packed and 1-bit formats
    int colours = 0;           // 1 grey, 3 RGB, 4 CMYK
    bool alpha = false;        // stored after the colours
    bool bgr = false;
    bool premultiplied = false;
    bool rgbe = false;
    bool whiteIsZero = false;
    Tone tone = Tone::Srgb;
};

// What the decoding process reports before any pixels: jxrlib's own
// answers, checked again on this side.
struct WireHeader {
    int32_t width = 0, height = 0;
    float resX = 0, resY = 0;
    uint32_t frames = 0;
    PKPixelFormatGUID format{};
};

struct Header {
    int32_t width = 0, height = 0;
    float resX = 0, resY = 0;
    uint32_t frames = 0;
    NativeLayout layout;
};

uint32_t sampleBytesOf(BITDEPTH_BITS depth) {
    switch (depth) {
        case BD_8: return 1;
        case BD_16:
        case BD_16S:
        case BD_16F: return 2;
        case BD_32:
        case BD_32S:
        case BD_32F: return 4;
        default: return 0;
    }
}

int32_t channelBitsOf(BITDEPTH_BITS depth) {
    switch (depth) {
        case BD_1: return 1;
        case BD_5:
        case BD_565: return 5;
        case BD_10: return 10;
        case BD_8: return 8;
        case BD_16:
        case BD_16S:
        case BD_16F: return 16;
        default: return 32;
    }
}

// YCbCr and n-channel formats are refused: no writer we know makes them.
bool describe(const PKPixelInfo& info, NativeLayout& n) {
    n.depth = info.bdBitDepth;
    n.pixelBits = info.cbitUnit;
    n.sampleBytes = sampleBytesOf(n.depth);
    n.alpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
    n.premultiplied = (info.grBit & PK_pixfmtPreMul) != 0;
    n.bgr = (info.grBit & PK_pixfmtBGR) != 0;
    switch (info.cfColorFormat) {
        case Y_ONLY: n.colours = 1; break;
        case CF_RGB: n.colours = 3; break;
        case CF_RGBE: n.colours = 3, n.rgbe = true; break;
        case CMYK: n.colours = 4; break;
        default: return false;
    }
    const bool deep = n.depth != BD_1 && n.depth != BD_5 && n.depth != BD_565 && n.depth != BD_8;
    n.tone = n.colours == 4 ? Tone::Ink : (deep || n.rgbe) ? Tone::Linear : Tone::Srgb;
    n.whiteIsZero = info.uInterpretation == PK_PI_W0;
    const uint32_t channels = static_cast<uint32_t>(n.colours) + (n.alpha ? 1 : 0);
    switch (n.depth) {
        case BD_1: return n.colours == 1 && !n.alpha && n.pixelBits == 1;
        case BD_5:
        case BD_565: return n.colours == 3 && !n.alpha && n.pixelBits == 16;
        case BD_10: return n.colours == 3 && !n.alpha && n.pixelBits == 32;
        default:
            if (n.rgbe) return n.depth == BD_8 && !n.alpha && n.pixelBits == 32;
            return n.sampleBytes > 0 && n.pixelBits % 8 == 0 && n.pixelBits >= 8 * n.sampleBytes * channels;
    }
}

ERR readWireHeader(PKImageDecode& d, WireHeader& h) {
    I32 width = 0, height = 0;
    ERR err = d.GetSize(&d, &width, &height);
    if (!Failed(err)) err = d.GetPixelFormat(&d, &h.format);
    if (!Failed(err)) err = d.GetResolution(&d, &h.resX, &h.resY);
    if (!Failed(err)) err = d.GetFrameCount(&d, &h.frames);
    h.width = width;
    h.height = height;
    return err;
}

bool interpret(const WireHeader& wire, Header& h, TReadStatus& why) {
    h.width = wire.width;
    h.height = wire.height;
    h.resX = wire.resX;
    h.resY = wire.resY;
    h.frames = wire.frames;
    PKPixelFormatGUID format = wire.format;
    PKPixelInfo info{};
    info.pGUIDPixFmt = &format;
    const ERR err = PixelFormatLookup(&info, LOOKUP_FORWARD);
    if (Failed(err)) return Reject(why, TReadError::Unsupported, "unknown pixel format");
    return describe(info, h.layout) || Reject(why, TReadError::Unsupported, "pixel format of " + std::to_string(info.cbitUnit) + " bits");
}

bool sizeAcceptable(const Header& h, size_t dataBytes, TReadStatus& why) {
    const std::string size = SizeText(h.width, h.height);
    if (h.width <= 0 || h.height <= 0) return Reject(why, TReadError::Corrupt, "bad image size " + size);
    if (h.width > kHdPhotoMaxSide || h.height > kHdPhotoMaxSide) return Reject(why, TReadError::TooLarge, "image size " + size);
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    if (pixels > static_cast<uint64_t>(kHdPhotoMaxPixels)) return Reject(why, TReadError::TooLarge, "image size " + size);
    if (pixels <= std::max(kSmallImagePixels, dataBytes * kMaxPixelsPerByte)) return true;
    return Reject(why, TReadError::Truncated, "image size " + size + " cannot fit in " + std::to_string(dataBytes) + " bytes");
}

int32_t dotsPerInch(float value, int32_t fallback) {
    if (!std::isfinite(value) || value < 1 || value > static_cast<float>(std::numeric_limits<int32_t>::max() / 2))
        return fallback;
    return static_cast<int32_t>(std::lround(value));
}

void fillParams(const Header& h, TIOParams& params) {
    params.ImageWidth = params.OriginalWidth = h.width;
    params.ImageHeight = params.OriginalHeight = h.height;
    params.ChannelBits = channelBitsOf(h.layout.depth);
    params.ChannelCount = h.layout.colours + (h.layout.alpha ? 1 : 0);
    params.DotsPerInchX = dotsPerInch(h.resX, params.DotsPerInchX);
    params.DotsPerInchY = dotsPerInch(h.resY, params.DotsPerInchY);
    params.SetImageCount(static_cast<int32_t>(std::clamp<uint32_t>(h.frames, 1, std::numeric_limits<int32_t>::max())));
}

// ---- samples to pixels -------------------------------------------------------------------

template <class T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float halfToFloat(uint16_t h) {
    const int exponent = (h >> 10) & 31;
    const int mantissa = h & 1023;
    float v = 0;
    if (exponent == 0) v = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31) v = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else v = std::ldexp(static_cast<float>(mantissa | 1024), exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// One sample as a value where 1 is full intensity. Fixed-point samples
// keep 13 (16-bit) or 24 (32-bit) fraction bits.
float sampleAt(const uint8_t* p, BITDEPTH_BITS depth) {
    switch (depth) {
        case BD_8: return static_cast<float>(p[0]) / 255.0f;
        case BD_16: return static_cast<float>(load<uint16_t>(p)) / 65535.0f;
        case BD_16S: return static_cast<float>(load<int16_t>(p)) / 8192.0f;
        case BD_16F: return halfToFloat(load<uint16_t>(p));
        case BD_32: return static_cast<float>(load<uint32_t>(p) / 4294967295.0);
        case BD_32S: return static_cast<float>(load<int32_t>(p) / 16777216.0);
        case BD_32F: return load<float>(p);
        default: return 0;
    }
}

struct Pixel {
    std::array<float, 4> colour{};  // grey, or R G B, or C M Y K
    float alpha = 1;
};

// 16 and 32-bit packed words keep red in the high bits.
Pixel readPacked(const uint8_t* p, BITDEPTH_BITS depth) {
    Pixel px;
    if (depth == BD_10) {
        const uint32_t w = load<uint32_t>(p);
        px.colour = {float((w >> 20) & 1023) / 1023, float((w >> 10) & 1023) / 1023, float(w & 1023) / 1023, 0};
        return px;
    }
    const uint16_t w = load<uint16_t>(p);
    if (depth == BD_565)
        px.colour = {float((w >> 11) & 31) / 31, float((w >> 5) & 63) / 63, float(w & 31) / 31, 0};
    else
        px.colour = {float((w >> 10) & 31) / 31, float((w >> 5) & 31) / 31, float(w & 31) / 31, 0};
    return px;
}

// Radiance's shared exponent, as jxrlib itself expands it.
Pixel readRgbe(const uint8_t* p) {
    Pixel px;
    if (p[3] == 0) return px;
    const float scale = std::ldexp(1.0f, int(p[3]) - (128 + 8));
    px.colour = {p[0] * scale, p[1] * scale, p[2] * scale, 0};
    return px;
}

Pixel readSamples(const uint8_t* p, const NativeLayout& n) {
    Pixel px;
    for (int c = 0; c < n.colours; ++c) px.colour[size_t(c)] = sampleAt(p + size_t(c) * n.sampleBytes, n.depth);
    if (n.bgr && n.colours == 3) std::swap(px.colour[0], px.colour[2]);
    if (n.alpha) px.alpha = sampleAt(p + size_t(n.colours) * n.sampleBytes, n.depth);
    if (n.premultiplied && px.alpha > 0)
        for (int c = 0; c < n.colours; ++c) px.colour[size_t(c)] /= px.alpha;
    return px;
}

Pixel readPixel(const uint8_t* row, int32_t x, const NativeLayout& n) {
    if (n.depth == BD_1) {
        const bool bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
        Pixel px;
        px.colour[0] = bit != n.whiteIsZero ? 1.0f : 0.0f;
        return px;
    }
    const uint8_t* p = row + size_t(x) * (n.pixelBits / 8);
    if (n.depth == BD_5 || n.depth == BD_565 || n.depth == BD_10) return readPacked(p, n.depth);
    return n.rgbe ? readRgbe(p) : readSamples(p, n);
}

uint8_t toByte(float v) {
    if (!(v > 0)) return 0;
    return v >= 1 ? 255 : static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Linear light to sRGB: a table over 16-bit steps keeps the dark end,
// where the curve is steepest, within one level.
uint8_t linearToSrgb(float v) {
    static const std::array<uint8_t, 65536> kTable = [] {
        std::array<uint8_t, 65536> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double l = double(i) / 65535.0;
            const double s = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            t[i] = static_cast<uint8_t>(std::clamp(s * 255.0 + 0.5, 0.0, 255.0));
        }
        return t;
    }();
    if (!(v > 0)) return 0;
    return v >= 1 ? 255 : kTable[static_cast<size_t>(v * 65535.0f + 0.5f)];
}

uint8_t toneToByte(float v, Tone tone) { return tone == Tone::Linear ? linearToSrgb(v) : toByte(v); }

uint8_t inkToLight(float ink, float black) { return toByte((1 - std::clamp(ink, 0.0f, 1.0f)) * (1 - std::clamp(black, 0.0f, 1.0f))); }

void storePixel(const Pixel& px, const NativeLayout& n, uint8_t* out) {
    const auto& c = px.colour;
    if (n.colours == 1) {
        out[0] = toneToByte(c[0], n.tone);
    } else if (n.colours == 4) {
        out[0] = inkToLight(c[2], c[3]);
        out[1] = inkToLight(c[1], c[3]);
        out[2] = inkToLight(c[0], c[3]);
    } else {
        out[0] = toneToByte(c[2], n.tone);
        out[1] = toneToByte(c[1], n.tone);
        out[2] = toneToByte(c[0], n.tone);
    }
}

void convertRow(const uint8_t* in, const NativeLayout& n, int32_t width, uint8_t* out, uint8_t* alphaOut) {
    const size_t outBytes = n.colours == 1 ? 1 : 3;
    for (int32_t x = 0; x < width; ++x) {
        const Pixel px = readPixel(in, x, n);
        storePixel(px, n, out + size_t(x) * outBytes);
        if (alphaOut) alphaOut[x] = toByte(px.alpha);
    }
}

// ---- the whole read -------------------------------------------------------------------------

// Orientation is not applied, since jxrlib would write flipped or turned
// rows outside the band it is given; alpha, interleaved or planar, is
// decoded only when asked for.
void prepareDecode(PKImageDecode& d, const NativeLayout& n) {
    d.WMP.wmiI.oOrientation = O_NONE;
    d.WMP.fOrientationFromContainer = FALSE;
    d.WMP.wmiSCP.uAlphaMode = n.alpha ? 2 : 0;
}

// Rows padded to whole macroblocks: a little room against a decoder that
// writes its last block out in full.
size_t bandStride(const Header& h) {
    const uint64_t paddedWidth = (uint64_t(h.width) + 15) / 16 * 16;
    return static_cast<size_t>((paddedWidth * h.layout.pixelBits + 127) / 128 * 16);
}

size_t bandBytes(const Header& h, int32_t top) {
    return bandStride(h) * static_cast<size_t>(std::min(kBandRows, h.height - top));
}

bool indexInRange(const Header& h, int32_t index) {
    return index >= 0 && static_cast<uint32_t>(index) < std::max<uint32_t>(h.frames, 1);
}

bool acceptable(const WireHeader& wire, size_t dataBytes, int32_t index, Header& h) {
    TReadStatus ignored;
    return interpret(wire, h, ignored) && sizeAcceptable(h, dataBytes, ignored) && indexInRange(h, index);
}

// What the decoding process sends: jxrlib's code before the header and
// before every band, so a failure in the process arrives with its reason;
// the header or the band follows a success.
bool sendCode(const TByteSink& sink, ERR err) {
    const int32_t code = err;
    return sink(&code, sizeof code);
}

// The decoding process: the header, then each band of 16 rows in the
// file's own pixel format.
bool serveDecode(std::vector<uint8_t>& bytes, int32_t index, bool paramsOnly, const TByteSink& sink) {
    ERR err = WMP_errSuccess;
    StreamHandle stream = openMemory(bytes, err);
    DecoderHandle decoder = stream ? openDecoder(*stream, err) : nullptr;
    WireHeader wire;
    Header h;
    if (decoder) err = readWireHeader(*decoder, wire);
    if (!decoder || Failed(err)) {
        sendCode(sink, Failed(err) ? err : WMP_errFail);
        return false;
    }
    if (!sendCode(sink, WMP_errSuccess) || !sink(&wire, sizeof wire)) return false;
    if (paramsOnly || !acceptable(wire, bytes.size(), index, h)) return true;
    if (index > 0 && Failed(err = decoder->SelectFrame(decoder.get(), static_cast<U32>(index)))) {
        sendCode(sink, err);
        return false;
    }
    prepareDecode(*decoder, h.layout);
    const size_t stride = bandStride(h);
    std::vector<uint8_t> band(stride * kBandRows);
    for (int32_t y = 0; y < h.height; y += kBandRows) {
        const PKRect rect{0, y, h.width, std::min(kBandRows, h.height - y)};
        err = decoder->Copy(decoder.get(), &rect, band.data(), static_cast<U32>(stride));
        if (Failed(err)) {
            sendCode(sink, err);
            return false;
        }
        if (!sendCode(sink, WMP_errSuccess) || !sink(band.data(), bandBytes(h, y))) return false;
    }
    return true;
}

// One piece of the decoding process's answer. When it does not come, the
// process went silent past its limit or died (jxrlib crashes and asserts
// on some damage); waiting the whole limit tells the two apart.
bool receive(TIsolatedRun& run, void* buffer, size_t count, TReadStatus& why) {
    const auto start = std::chrono::steady_clock::now();
    if (run.Read(buffer, count)) return true;
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(TIsolatedRun::kQuietLimitMs))
        return Reject(why, TReadError::TimedOut, "the HD Photo decoder gave no answer");
    return Reject(why, TReadError::Corrupt, "the HD Photo decoder stopped on the data");
}

// jxrlib's code, and its reason when it failed.
bool receiveCode(TIsolatedRun& run, TReadStatus& why) {
    int32_t code = WMP_errSuccess;
    if (!receive(run, &code, sizeof code, why)) return false;
    if (!Failed(code)) return true;
    const TReadStatus failure = jxrFailure(code);
    return Reject(why, failure.Error, failure.Detail);
}

bool receivePixels(TIsolatedRun& run, const Header& h, TRaster& out, TReadStatus& why) {
    const size_t stride = bandStride(h);
    std::vector<uint8_t> band(stride * kBandRows);
    out.Allocate(h.width, h.height, h.layout.colours == 1 ? px8g : px24RGB);
    TRaster* alpha = h.layout.alpha ? &out.AlphaChannel() : nullptr;
    for (int32_t y = 0; y < h.height; y += kBandRows) {
        if (!receiveCode(run, why) || !receive(run, band.data(), bandBytes(h, y), why)) return false;
        for (int32_t r = 0; r < kBandRows && y + r < h.height; ++r)
            convertRow(band.data() + size_t(r) * stride, h.layout, h.width, out.Scanline(y + r),
                       alpha ? alpha->Scanline(y + r) : nullptr);
    }
    DropUselessAlpha(out);
    return true;
}

// jxrlib crashes and asserts on damaged data, so it runs in a process of
// its own; this side checks what it reports and converts the pixels.
bool decodeInto(std::vector<uint8_t>& bytes, TRaster& out, TIOParams& params, bool paramsOnly, TReadStatus& why) {
    if (!keepNeededTags(bytes, why)) return false;
    const int32_t index = params.TIFFImageIndex;
    TIsolatedRun run([&](const TByteSink& sink) { return serveDecode(bytes, index, paramsOnly, sink); });
    WireHeader wire;
    Header header;
    if (!receiveCode(run, why) || !receive(run, &wire, sizeof wire, why) || !interpret(wire, header, why) ||
        !sizeAcceptable(header, bytes.size(), why))
        return false;
    fillParams(header, params);
    if (!indexInRange(header, index))
        return Reject(why, TReadError::NoFrame,
                      "image " + std::to_string(index) + " of " + std::to_string(std::max<uint32_t>(header.frames, 1)));
    return paramsOnly || receivePixels(run, header, out, why);
}

void readHdPhotoImage(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ReadHdPhotoStream(stream, image, params, ctx, paramsOnly);
}

}  // namespace

void ReadHdPhotoStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    RunGuarded(ctx, [&] {
        const int64_t left = stream.Size() - stream.Position();
        if (left <= 0) return RejectTruncated(ctx, 0);
        if (static_cast<uint64_t>(left) > kMaxFileBytes)
            return Reject(ctx, TReadError::TooLarge, std::to_string(left) + " bytes");
        // A copy of our own: the container is trimmed before jxrlib sees it.
        std::vector<uint8_t> holder;
        const std::span<const uint8_t> data = RemainingBytes(stream, holder);
        if (data.data() != holder.data()) holder.assign(data.begin(), data.end());
        if (holder.empty()) return RejectTruncated(ctx, 0);
        TReadStatus why;
        if (decodeInto(holder, image, params, paramsOnly, why)) return true;
        return Reject(ctx, why.Error, std::move(why.Detail));
    });
    if (ctx.AbortFlag) image.Clear();
}

const TImageReader& HdPhotoImageReader() {
    static const TImageReader reader{readHdPhotoImage};
    return reader;
}

}  // namespace loopsmith
