/*
 * Decodes the netpbm formats P1 to P7 from the stream's remaining bytes into a raster plus its
 * parameters. PnmText walks the header, and the samples of the plain formats, keeping the reason
 * for any failure in its `why` field. parseHeader fills a PnmHeader. sizePlausible then weighs
 * that header against the bytes left before anything is allocated. SampleSource carries on from
 * where the header ended, and decodeBitmap or decodeSamples fills a new raster that replaces the
 * caller's image only once every row has been read. readPnm runs this under RunGuarded and hands
 * `why` to the progress context.
 */
#include "codecs/pnm_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/decoder_support.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// Cap on each of width and height as they are parsed; the total pixel count is checked against
// kPnmMaxPixels separately.
constexpr uint32_t kMaxSize = uint32_t{1} << 30;
// The largest sample a two-byte raw sample can hold; it also bounds each plain-format sample.
constexpr uint32_t kMaxMaxval = 65535;

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The header and the plain formats' samples: numbers between white space
// and comments.
class PnmText {
public:
    // Only views the bytes, so they must stay alive while this object and any SampleSource built
    // on it are in use.
    explicit PnmText(std::span<const uint8_t> data) : m_data(data) {}

    size_t position() const { return m_pos; }
    size_t bytesLeft() const { return m_data.size() - m_pos; }
    size_t size() const { return m_data.size(); }

    // Why the last number, bit or space could not be read.
    TReadStatus why;

    // A '#' comment runs to the line break but leaves the break itself unread; the next pass takes
    // it as space. For example, "  # note\n12" stops on the '1'.
    void skipSpace() {
        while (m_pos < m_data.size()) {
            if (m_data[m_pos] == '#') {
                while (m_pos < m_data.size() && m_data[m_pos] != '\n' && m_data[m_pos] != '\r') ++m_pos;
            } else if (isSpace(m_data[m_pos])) {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    // `what` names the number in the reason.
    bool number(uint32_t& value, uint32_t limit, const char* what) {
        // Digits run until the first non-digit, which stays unread, so "12#x" yields 12 and stops
        // on '#'; leading zeros are accepted, and "0007" gives 7.
        skipSpace();
        // Running out of bytes where a number is expected counts as truncation of the whole file,
        // not as corruption.
        if (m_pos >= m_data.size()) return RejectTruncated(why, m_data.size());
        if (!isDigit(m_data[m_pos])) return Reject(why, TReadError::Corrupt, std::string("bad ") + what + at());
        value = 0;
        for (; m_pos < m_data.size() && isDigit(m_data[m_pos]); ++m_pos) {
            value = value * 10 + (m_data[m_pos] - '0');
            // Checked after every digit, so a long digit run is refused as soon as it passes the
            // limit: with limit 4, "15" fails on its second digit.
            if (value > limit)
                return Reject(why, TReadError::Corrupt, std::string(what) + " above " + std::to_string(limit) + at());
        }
        return true;
    }

    // A plain bitmap's digits need no space between them.
    bool bit(uint32_t& value) {
        // Takes a single character, so "0110" yields four bits over four calls.
        skipSpace();
        if (m_pos >= m_data.size()) return RejectTruncated(why, m_data.size());
        if (m_data[m_pos] != '0' && m_data[m_pos] != '1') return Reject(why, TReadError::Corrupt, "bad bit" + at());
        value = m_data[m_pos++] - '0';
        return true;
    }

    // Because skipSpace has already passed spaces and comments, the result is empty only at the
    // end of the data. A word also stops at '#'.
    std::string_view word() {
        skipSpace();
        const size_t start = m_pos;
        while (m_pos < m_data.size() && !isSpace(m_data[m_pos]) && m_data[m_pos] != '#') ++m_pos;
        return {reinterpret_cast<const char*>(m_data.data() + start), m_pos - start};
    }

    // Only '\n' ends the line here; a lone '\r' is passed over like any other byte.
    void skipLine() {
        while (m_pos < m_data.size() && m_data[m_pos] != '\n') ++m_pos;
        if (m_pos < m_data.size()) ++m_pos;
    }

    // The raw formats' data starts after exactly one white-space byte.
    bool singleSpace() {
        // Takes exactly one byte, so a first sample whose value happens to be a white-space or '#'
        // byte is not swallowed.
        if (m_pos >= m_data.size()) return RejectTruncated(why, m_data.size());
        if (!isSpace(m_data[m_pos])) return Reject(why, TReadError::Corrupt, "no space after the header" + at());
        ++m_pos;
        return true;
    }

private:
    std::string at() const { return " at byte " + std::to_string(m_pos); }

    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
};

// depth is the number of samples per pixel. The defaults of depth 1 and maxval 1 are what a bitmap
// keeps, since its header has no maxval.
struct PnmHeader {
    int format = 0;  // 1 to 7 from "Pn"
    uint32_t width = 0, height = 0, depth = 1, maxval = 1;

    // Formats 1 to 3 are text; 4 to 7, including P7, are binary.
    bool plain() const { return format <= 3; }
    bool bitmap() const { return format == 1 || format == 4; }
    // In PAM, depth 2 is grey plus alpha and depth 4 is RGB plus alpha; the alpha is always the
    // last sample of a pixel.
    bool hasAlpha() const { return depth == 2 || depth == 4; }
    bool colour() const { return depth >= 3; }
};

// Reads the width, the height and, except for bitmaps, the maxval. The depth is fixed by the
// format: 3 for P3 and P6, otherwise 1. Only the raw formats need the single separator byte; plain
// samples skip white space themselves.
bool parseClassicHeader(PnmText& text, PnmHeader& h) {
    if (!text.number(h.width, kMaxSize, "width") || !text.number(h.height, kMaxSize, "height")) return false;
    h.depth = h.format == 3 || h.format == 6 ? 3 : 1;
    if (!h.bitmap() && !text.number(h.maxval, kMaxMaxval, "maxval")) return false;
    return h.plain() || text.singleSpace();
}

// PAM: "NAME value" lines up to ENDHDR; TUPLTYPE is implied by the depth.
bool parsePamHeader(PnmText& text, PnmHeader& h) {
    // Each flag is set only by a successful parse of its line. A repeated line overwrites the
    // earlier value.
    bool width = false, height = false, depth = false, maxval = false;
    for (;;) {
        const std::string_view key = text.word();
        if (key == "ENDHDR") break;
        // An empty word means the data ended before ENDHDR.
        if (key.empty()) return RejectTruncated(text.why, text.size());
        if (key == "WIDTH") width = text.number(h.width, kMaxSize, "width");
        else if (key == "HEIGHT") height = text.number(h.height, kMaxSize, "height");
        else if (key == "DEPTH") depth = text.number(h.depth, 4, "depth");
        else if (key == "MAXVAL") maxval = text.number(h.maxval, kMaxMaxval, "maxval");
        else if (key == "TUPLTYPE") text.skipLine();
        else return Reject(text.why, TReadError::Corrupt, "unknown header line " + std::string(key.substr(0, 16)));
        // A failed number returns false into its flag and records why; this check is what stops
        // the loop.
        if (!text.why.Ok()) return false;
    }
    // Passes the rest of the ENDHDR line, its newline included, so the samples start on the next
    // line.
    text.skipLine();
    if (!width || !height || !depth || !maxval) return Reject(text.why, TReadError::Corrupt, "a header line is missing");
    // DEPTH 0 gets past number's limit of 4 and is refused here.
    return h.depth >= 1 || Reject(text.why, TReadError::Corrupt, "bad depth 0");
}

bool parseHeader(std::span<const uint8_t> data, PnmText& text, PnmHeader& h) {
    // The magic number takes two bytes, and at least one more must follow it.
    if (data.size() < 3) return RejectTruncated(text.why, data.size());
    if (data[0] != 'P' || data[1] < '1' || data[1] > '7') return Reject(text.why, TReadError::Corrupt, "bad magic number");
    h.format = data[1] - '0';
    // Consumes the magic word so the header numbers start after it.
    text.word();
    if (!(h.format == 7 ? parsePamHeader(text, h) : parseClassicHeader(text, h))) return false;
    if (h.width == 0 || h.height == 0)
        return Reject(text.why, TReadError::Corrupt, "bad image size " + SizeText(h.width, h.height));
    // A maxval of 0 would divide by zero in scaleTable.
    return h.maxval > 0 || Reject(text.why, TReadError::Corrupt, "bad maxval 0");
}

// Before any allocation, refuses images above the pixel cap and those whose samples cannot fit in
// the bytes left. Each plain sample takes at least one character; raw samples take two bytes when
// maxval is above 255; P4 packs 8 pixels a byte, with each row rounded up. For example, P5 at 100
// by 50 with maxval 1000 needs 10000 bytes, and P4 at 10 by 3 needs 6.
bool sizePlausible(const PnmHeader& h, const PnmText& text, TReadStatus& why) {
    const int64_t pixels = int64_t{h.width} * h.height;
    if (pixels > kPnmMaxPixels) return Reject(why, TReadError::TooLarge, "image size " + SizeText(h.width, h.height));
    int64_t needed = pixels * h.depth;  // plain samples take at least a byte
    if (h.format == 4) needed = int64_t{(h.width + 7) / 8} * h.height;
    else if (!h.plain()) needed *= h.maxval > 255 ? 2 : 1;
    return needed <= static_cast<int64_t>(text.bytesLeft()) || RejectTruncated(why, text.size());
}

// Reads the samples of the raw formats (big-endian when two bytes wide)
// and of the plain ones.
class SampleSource {
public:
    // Starts at the text's position after the header. Raw rows move only this object's own
    // position, while plain rows advance the PnmText, so nothing else may read from that text
    // while decoding.
    SampleSource(std::span<const uint8_t> data, PnmText& text, const PnmHeader& h)
        : m_data(data), m_text(text), m_h(h), m_pos(text.position()) {}

    bool row(uint32_t* out, size_t count) {
        if (m_h.plain()) return plainRow(out, count);
        // Two-byte samples are big-endian: the bytes 0x01 0x02 give 258.
        const size_t width = m_h.maxval > 255 ? 2 : 1;
        // m_pos never passes the end, so this subtraction cannot wrap.
        if (m_data.size() - m_pos < count * width) return RejectTruncated(m_text.why, m_data.size());
        const uint8_t* p = m_data.data() + m_pos;
        for (size_t i = 0; i < count; ++i, p += width) out[i] = width == 2 ? uint32_t{p[0]} << 8 | p[1] : p[0];
        m_pos += count * width;
        return true;
    }

    // Returns a pointer into the data and moves past those bytes; on a short read it returns
    // nullptr with the reason already recorded.
    const uint8_t* packedRow(size_t bytes) {
        if (m_data.size() - m_pos < bytes) return RejectTruncated(m_text.why, m_data.size()), nullptr;
        m_pos += bytes;
        return m_data.data() + m_pos - bytes;
    }

private:
    bool plainRow(uint32_t* out, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (!(m_h.format == 1 ? m_text.bit(out[i]) : m_text.number(out[i], kMaxMaxval, "sample"))) return false;
        return true;
    }

    std::span<const uint8_t> m_data;
    PnmText& m_text;
    const PnmHeader& m_h;
    size_t m_pos;
};

// Sample value to 0..255, rounded; values above maxval count as maxval.
std::vector<uint8_t> scaleTable(uint32_t maxval) {
    // maxval + 1 entries, so every clamped sample has an entry. For example, with maxval 1000 the
    // value 500 becomes (127500 + 500) / 1000 = 128.
    std::vector<uint8_t> table(maxval + 1);
    for (uint32_t v = 0; v <= maxval; ++v) table[v] = static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
    return table;
}

// Fills px1g rows with the most significant bit first, where a set bit is white.
bool decodeBitmap(const PnmHeader& h, SampleSource& source, TRaster& image) {
    const size_t w = h.width, rowBytes = (w + 7) / 8;
    std::vector<uint32_t> samples(w);
    for (int32_t y = 0; y < image.Height(); ++y) {
        uint8_t* out = image.Scanline(y);
        // 1 is black in the file and white in px1g.
        if (h.format == 4) {
            const uint8_t* in = source.packedRow(rowBytes);
            if (!in) return false;
            for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(~in[i]);
            // Clears the padding bits past the width. For width 10, 0xFF00 >> 2 truncates to 0xC0,
            // which keeps only the two real pixels of the second byte.
            if (w % 8) out[w / 8] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
            continue;
        }
        if (!source.row(samples.data(), w)) return false;
        for (size_t x = 0; x < w; ++x)
            if (samples[x] == 0) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return true;
}

// Each row is width × depth interleaved samples. Colour is written as blue, green, red, reversing
// the file's order. Grey takes the first sample, and when there is alpha, the last sample goes to
// the alpha plane.
bool decodeSamples(const PnmHeader& h, SampleSource& source, TRaster& image) {
    const std::vector<uint8_t> scale = scaleTable(h.maxval);
    const size_t w = h.width, depth = h.depth;
    std::vector<uint32_t> samples(w * depth);
    for (int32_t y = 0; y < image.Height(); ++y) {
        if (!source.row(samples.data(), samples.size())) return false;
        uint8_t* out = image.Scanline(y);
        uint8_t* alpha = h.hasAlpha() ? image.AlphaChannel().Scanline(y) : nullptr;
        for (size_t x = 0; x < w; ++x) {
            const uint32_t* s = samples.data() + x * depth;
            // Clamping before the table lookup keeps plain samples above maxval inside the table.
            auto level = [&](size_t c) { return scale[std::min(s[c], h.maxval)]; };
            if (h.colour()) {
                out[3 * x] = level(2), out[3 * x + 1] = level(1), out[3 * x + 2] = level(0);
            } else {
                out[x] = level(0);
            }
            if (alpha) alpha[x] = level(depth - 1);
        }
    }
    return true;
}

// A plane that is opaque everywhere would only cost the GIF writer a
// palette slot.
void dropOpaqueAlpha(TRaster& image) {
    // Null when the raster has no alpha plane. The scan stops at the first value below 255 and
    // keeps the plane.
    const TRaster* alpha = image.AlphaPlane();
    if (!alpha) return;
    for (int32_t y = 0; y < alpha->Height(); ++y) {
        const uint8_t* row = alpha->Scanline(y);
        if (std::any_of(row, row + alpha->Width(), [](uint8_t a) { return a != 255; })) return;
    }
    image.RemoveAlphaChannel();
}

// Alpha is never part of the layout; it lives in a separate plane.
TPixelLayout layoutOf(const PnmHeader& h) {
    if (h.bitmap()) return px1g;
    return h.colour() ? px24RGB : px8g;
}

void setParams(const PnmHeader& h, TIOParams& params) {
    params.ImageWidth = params.OriginalWidth = static_cast<int32_t>(h.width);
    params.ImageHeight = params.OriginalHeight = static_cast<int32_t>(h.height);
    // ChannelBits is the maxval's bit width: 1 gives 1, 255 gives 8, and 1000 gives 10.
    params.ChannelBits = static_cast<int32_t>(std::bit_width(h.maxval));
    // ChannelCount includes the alpha sample when there is one.
    params.ChannelCount = static_cast<int32_t>(h.depth);
}

// Failures leave their reason in text.why.
bool decodePnm(std::span<const uint8_t> data, PnmText& text, TRaster& image, TIOParams& params, bool paramsOnly) {
    PnmHeader h;
    // Params are filled only after the size check, and the caller's image is left untouched by any
    // failure.
    if (!parseHeader(data, text, h) || !sizePlausible(h, text, text.why)) return false;
    setParams(h, params);
    if (paramsOnly) return true;
    TRaster decoded(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), layoutOf(h));
    SampleSource source(data, text, h);
    if (!(h.bitmap() ? decodeBitmap(h, source, decoded) : decodeSamples(h, source, decoded))) return false;
    dropOpaqueAlpha(decoded);
    image = std::move(decoded);
    return true;
}

void readPnm(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    // The image count is set first, so it holds even when decoding fails.
    params.SetImageCount(1);
    RunGuarded(ctx, [&] {
        // Stays in scope for the whole decode, as `data` may refer to it.
        std::vector<uint8_t> holder;
        const std::span<const uint8_t> data = RemainingBytes(stream, holder);
        PnmText text(data);
        if (decodePnm(data, text, image, params, paramsOnly)) return true;
        // Turns the reason kept in the text into the context's rejection.
        return Reject(ctx, text.why.Error, std::move(text.why.Detail));
    });
}

}  // namespace

// A function-local static, built once on the first call.
const TImageReader& PnmImageReader() {
    static const TImageReader reader{readPnm};
    return reader;
}

}  // namespace loopsmith
