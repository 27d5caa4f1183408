/*
 * Works out which image kind a stream or file holds, first from its content and then, for files,
 * from the extension of its name. DetectStreamKind runs a fixed, ordered list of signature tests
 * over a bounded DataReader, then the tests of registered formats, then camera-raw identification,
 * and the first test that claims the data wins. Each test reads from the stream's position at
 * entry, and the stream is moved back there after every test and at the end. DetectFileKind and
 * ResolveFileFormat open the file, detect its content and let applyExtension weigh the extension's
 * entry against that content. Every public entry point turns any exception into fkUnknown.
 */
#include "formats/detect.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "formats/format_registry.h"
#include "codecs/raw_decoder.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// Size of the one read buffer; a read larger than this is served by several fills.
constexpr size_t kBufferSize = 1024;

// The data from the detection's start position to the end, read through one
// small buffer. Every read is checked against the end first, so no offset
// taken from the file moves the stream past the data.
class DataReader {
public:
    DataReader(TStream& stream, int64_t start, uint64_t size) : m_stream(stream), m_start(start), m_size(size) {}

    TStream& stream() { return m_stream; }
    int64_t start() const { return m_start; }
    uint64_t size() const { return m_size; }

    // False unless all `count` bytes at `offset` are there.
    bool read(uint64_t offset, void* destination, size_t count) {
        // Written as a subtraction so that a huge offset or count taken from the file cannot
        // overflow. An offset equal to the size passes only with count zero, which copies nothing
        // and returns true.
        if (offset > m_size || count > m_size - offset) return false;
        auto* out = static_cast<uint8_t*>(destination);
        while (count > 0) {
            // A short read from the stream leaves part of the range unbuffered, so the next turn
            // refills from the first missing byte. A fill that gets nothing fails the whole read.
            if (!covers(offset) && !fill(offset)) return false;
            size_t inBuffer = static_cast<size_t>(offset - m_bufferOffset);
            size_t n = std::min(count, m_bufferLength - inBuffer);
            std::memcpy(out, m_buffer.data() + inBuffer, n);
            out += n;
            offset += n;
            count -= n;
        }
        return true;
    }

    // Returns the byte as 0 to 255, or -1 past the end, so callers can tell the end of the data
    // from a zero byte.
    int byteAt(uint64_t offset) {
        uint8_t b = 0;
        return read(offset, &b, 1) ? b : -1;
    }

private:
    bool covers(uint64_t offset) const {
        return offset >= m_bufferOffset && offset < m_bufferOffset + m_bufferLength;
    }

    bool fill(uint64_t offset) {
        // Never asks for more than what is left of the data, so the buffer never holds bytes past
        // the end.
        size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, m_size - offset));
        m_stream.Seek(m_start + static_cast<int64_t>(offset));
        m_bufferOffset = offset;
        m_bufferLength = m_stream.Read(m_buffer.data(), want);
        return m_bufferLength > 0;
    }

    TStream& m_stream;
    int64_t m_start;
    uint64_t m_size;
    std::array<uint8_t, kBufferSize> m_buffer{};
    uint64_t m_bufferOffset = 0;
    size_t m_bufferLength = 0;
};

// These byte-order helpers work over raw bytes, so the caller must already have read two or four
// bytes at p.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2); }
uint16_t get16(const uint8_t* p, bool bigEndian) { return bigEndian ? be16(p) : le16(p); }
uint32_t get32(const uint8_t* p, bool bigEndian) { return bigEndian ? be32(p) : le32(p); }

// The first `count` bytes as a string that ends at the first zero byte.
bool leadingStringIs(DataReader& r, size_t count, std::string_view expected) {
    // The buffer holds eight bytes, so count must not exceed 8. With count 5 and the data "JFIF"
    // followed by a zero byte, the string read is "JFIF" and matches; "JFIFX" does not match.
    std::array<char, 8> bytes{};
    if (!r.read(0, bytes.data(), count)) return false;
    const char* end = std::find(bytes.data(), bytes.data() + count, '\0');
    return std::string_view(bytes.data(), static_cast<size_t>(end - bytes.data())) == expected;
}

// These tags match only when a zero byte or the end of the count follows the word at once, and
// each needs more data than the tag itself.
bool isJfifTag(DataReader& r) { return r.size() > 12 && leadingStringIs(r, 5, "JFIF"); }
bool isPcx2Tag(DataReader& r) { return r.size() > 12 && leadingStringIs(r, 5, "PCX2"); }
bool isPcxTag(DataReader& r) { return r.size() > 4 && leadingStringIs(r, 4, "PCX"); }
bool isTiffTag(DataReader& r) { return r.size() > 12 && leadingStringIs(r, 5, "TIFF"); }

bool isGif(DataReader& r) {
    uint8_t b[3];
    return r.size() > 13 && r.read(0, b, 3) && std::memcmp(b, "GIF", 3) == 0;
}

bool isBmp(DataReader& r) {
    uint8_t b[2];
    return r.size() > 14 && r.read(0, b, 2) && b[0] == 'B' && b[1] == 'M';
}

bool isPcxHeader(DataReader& r) {
    uint8_t b[2];
    return r.size() > 128 && r.read(0, b, 2) && b[0] == 10 && b[1] <= 5;
}

// ---- TIFF structure ------------------------------------------------------

struct TiffEntry {
    // Set once the tag is seen. value keeps the four raw bytes of the value field in the file's
    // byte order, and only TiffDirectory::value decodes them.
    bool present = false;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {};
};

// Only the tags detection looks at are kept, so a directory of 65535
// entries costs no memory.
constexpr uint16_t kTiffWidth = 256, kTiffLength = 257, kTiffPhotometric = 262, kTiffSubIfds = 330,
                   kTiffEpStandardId = 37398, kDngVersion = 50706;
constexpr std::array<uint16_t, 5> kHdPhotoTags = {0xBC80, 0xBC81, 0xBC01, 0xBCC0, 0xBCC1};
// entries[i] belongs to kWantedTags[i]. The HdPhoto tags appear in both arrays, so a change to one
// list must be matched in the other.
constexpr std::array<uint16_t, 11> kWantedTags = {kTiffWidth,  kTiffLength, kTiffPhotometric, kTiffSubIfds,
                                                  kTiffEpStandardId, kDngVersion, 0xBC80, 0xBC81,
                                                  0xBC01,      0xBCC0,      0xBCC1};

struct TiffDirectory {
    bool bigEndian = false;
    std::array<TiffEntry, kWantedTags.size()> entries{};

    // Scans the eleven slots in order and returns null when the tag is not wanted or was never
    // seen.
    const TiffEntry* find(uint16_t tag) const {
        for (size_t i = 0; i < kWantedTags.size(); ++i)
            if (kWantedTags[i] == tag && entries[i].present) return &entries[i];
        return nullptr;
    }

    // The first byte for bytes, the first short for shorts, else all 32 bits.
    uint32_t value(const TiffEntry& e) const {
        // Type 1 is a byte and type 3 a short. Any other type reads all four bytes, so a value the
        // file stores elsewhere comes back as its offset.
        if (e.type == 1) return e.value[0];
        if (e.type == 3) return get16(e.value, bigEndian);
        return get32(e.value, bigEndian);
    }
};

void keepEntry(TiffDirectory& dir, const uint8_t* raw) {
    uint16_t tag = get16(raw, dir.bigEndian);
    for (size_t i = 0; i < kWantedTags.size(); ++i) {
        // The first entry carrying a tag wins; later duplicates are skipped.
        if (kWantedTags[i] != tag || dir.entries[i].present) continue;
        TiffEntry& e = dir.entries[i];
        e.present = true;
        e.type = get16(raw + 2, dir.bigEndian);
        e.count = get32(raw + 4, dir.bigEndian);
        // Each entry is 12 bytes: the tag, the type, the count, then four value bytes copied raw.
        std::memcpy(e.value, raw + 8, 4);
    }
}

// A directory cut short by the end of the data keeps the entries before
// the cut.
std::optional<TiffDirectory> readDirectory(DataReader& r, bool bigEndian, uint64_t offset) {
    uint8_t countBytes[2];
    if (!r.read(offset, countBytes, 2)) return std::nullopt;
    TiffDirectory dir;
    dir.bigEndian = bigEndian;
    // A directory can hold up to 65535 entries, but only wanted tags are stored, and each entry is
    // read through the bounded reader.
    uint16_t count = get16(countBytes, bigEndian);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw[12];
        // An entry past the end stops the loop, but the directory is still returned, possibly with
        // no tag present. Only an unreadable count yields nullopt.
        if (!r.read(offset + 2 + 12ull * i, raw, 12)) break;
        keepEntry(dir, raw);
    }
    return dir;
}

// Byte order and first directory of a TIFF-structured file.
std::optional<TiffDirectory> readTiffStructure(DataReader& r) {
    uint8_t header[9];
    // Nine bytes are read, so nine bytes is the least data accepted.
    if (r.size() <= 8 || !r.read(0, header, 9)) return std::nullopt;
    bool bigEndian = header[0] == 'M' && header[1] == 'M';
    if (!bigEndian && !(header[0] == 'I' && header[1] == 'I')) return std::nullopt;
    uint32_t offset = get32(header + 4, bigEndian);
    // The first directory must begin inside the data; readDirectory then checks that its count can
    // be read.
    if (offset >= r.size()) return std::nullopt;
    if (bigEndian && header[8] == 0xBA) return std::nullopt;
    return readDirectory(r, bigEndian, offset);
}

bool looksLikeCameraRaw(const TiffDirectory& dir) {
    const TiffEntry* dng = dir.find(kDngVersion);
    // A DNG version tag of four bytes is enough on its own.
    if (dng && dng->type == 1 && dng->count == 4) return true;
    const TiffEntry* photometric = dir.find(kTiffPhotometric);
    if (photometric && photometric->type == 3 && photometric->count == 1) {
        uint32_t v = dir.value(*photometric);
        // Colour filter array and linear raw.
        if (v == 32803 || v == 34892) return true;
    }
    // Sub-directories plus TIFF/EP with a small first image: a thumbnail
    // in front of the raw data.
    const TiffEntry* width = dir.find(kTiffWidth);
    const TiffEntry* length = dir.find(kTiffLength);
    // For example, a first image of 160 x 120 with both the SubIFDs and TIFF/EP tags counts as
    // raw; 200 x 120 does not.
    return dir.find(kTiffSubIfds) && dir.find(kTiffEpStandardId) && width && length && dir.value(*width) < 200 &&
           dir.value(*length) < 200;
}

bool isPlainTiff(DataReader& r) {
    auto dir = readTiffStructure(r);
    // Data counts as plain TIFF only with width and length tags and no sign of camera raw.
    // Raw-looking data falls through to later steps and may reach the camera-raw identification.
    return dir && dir->find(kTiffWidth) && dir->find(kTiffLength) && !looksLikeCameraRaw(*dir);
}

bool isHdPhoto(DataReader& r) {
    uint8_t header[8];
    // Only little-endian headers are tried, and the directory offset is used as read; an offset
    // past the data makes readDirectory return nullopt.
    if (r.size() <= 8 || !r.read(0, header, 8) || header[0] != 'I' || header[1] != 'I') return false;
    auto dir = readDirectory(r, false, le32(header + 4));
    // All five HdPhoto tags must be present in the first directory.
    return dir && std::all_of(kHdPhotoTags.begin(), kHdPhotoTags.end(), [&](uint16_t t) { return dir->find(t); });
}

// ---- the other composite tests ---------------------------------------------

bool isPng(DataReader& r) {
    static constexpr uint8_t kSignature[4] = {137, 80, 78, 71};
    uint8_t b[4];
    return r.size() > 8 && r.read(0, b, 4) && std::memcmp(b, kSignature, 4) == 0;
}

bool isDicom(DataReader& r) {
    uint8_t b[4];
    // The marker sits after a 128-byte preamble; for data too short to reach it, the read simply
    // fails.
    return r.read(128, b, 4) && std::memcmp(b, "DICM", 4) == 0;
}

bool isIconDirectory(DataReader& r, uint16_t type) {
    uint8_t header[6];
    if (r.size() <= 22 || !r.read(0, header, 6)) return false;
    uint16_t count = le16(header + 4);
    // Needs a zero reserved word, the wanted type (1 for icon, 2 for cursor) and at least one
    // image.
    if (le16(header) != 0 || le16(header + 2) != type || count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t entryOffset = 6 + 16ull * i;
        uint8_t entry[16];
        if (!r.read(entryOffset, entry, 16)) return false;
        // Each 16-byte entry needs a zero fourth byte, a non-zero image size and an image offset
        // at or past the entry's own end. Entry 0 spans bytes 6 to 21, so its offset must be 22 or
        // more. Any entry cut off by the end rejects the data.
        if (entry[3] != 0 || le32(entry + 8) == 0 || le32(entry + 12) < entryOffset + 16) return false;
    }
    return true;
}

bool isIcon(DataReader& r) { return isIconDirectory(r, 1); }
bool isCursor(DataReader& r) { return isIconDirectory(r, 2); }

bool isTarga(DataReader& r) {
    uint8_t h[18];
    if (!r.read(0, h, 18)) return false;
    auto oneOf = [](uint8_t v, std::initializer_list<uint8_t> set) { return std::find(set.begin(), set.end(), v) != set.end(); };
    // The image type, bits per pixel and colour-map type (0 or 1) must be allowed values, and
    // width and height must be non-zero. Without a signature this test is weak, so it runs after
    // the exact ones.
    return oneOf(h[2], {1, 2, 3, 9, 10, 11}) && oneOf(h[16], {1, 4, 8, 16, 24, 32}) && h[1] <= 1 && le16(h + 12) != 0 &&
           le16(h + 14) != 0;
}

// Tokens of a portable map header: runs of letters and digits, and "#"
// comments to the end of the line; everything else separates them.
class MapTokenizer {
public:
    struct Token {
        bool comment = false;
        std::string text;     // the first few characters only
        int64_t number = -1;  // -1 unless all digits and within 32 bits
    };

    explicit MapTokenizer(DataReader& r) : m_reader(r) {}

    bool next(Token& token) {
        int c = skipSeparators();
        if (c < 0) return false;
        token = Token{};
        if (c == '#') {
            token.comment = true;
            while (c >= 0 && c != '\n' && c != '\r') c = advance();
            return true;
        }
        readWord(token, c);
        return true;
    }

private:
    // A huge file of separators (zeros, say) must not be read to its end.
    static constexpr uint64_t kMaxScan = 1 << 20;

    static bool isWordChar(int c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }

    int advance() {
        ++m_position;
        return current();
    }
    int current() { return m_position < kMaxScan ? m_reader.byteAt(m_position) : -1; }

    int skipSeparators() {
        int c = current();
        while (c >= 0 && c != '#' && !isWordChar(c)) c = advance();
        return c;
    }

    void readWord(Token& token, int c) {
        bool digits = true;
        int64_t value = 0;
        for (; c >= 0 && isWordChar(c); c = advance()) {
            if (token.text.size() < 8) token.text.push_back(static_cast<char>(c));
            digits = digits && c >= '0' && c <= '9';
            // Accumulates only while the value is at most INT32_MAX, so the int64 never overflows.
            // "640" gives 640, "99999999999" gives -1, and "P6" gives -1 because of its letter.
            if (digits && value <= INT32_MAX) value = value * 10 + (c - '0');
        }
        token.number = digits && value <= INT32_MAX ? value : -1;
    }

    DataReader& m_reader;
    uint64_t m_position = 0;
};

bool isPortableMap(DataReader& r) {
    // Comments count toward the limit, so a header buried under many comment lines is refused.
    constexpr int kMaxTokens = 501;
    MapTokenizer tokenizer(r);
    MapTokenizer::Token token;
    int64_t fields[3] = {};
    int found = 0;
    for (int read = 0; read < kMaxTokens && found < 3 && tokenizer.next(token); ++read) {
        if (token.comment) continue;
        if (found == 0) {
            const std::string& t = token.text;
            // The first word must be P1 to P6; its number is -1 and is never checked.
            if (t.size() != 2 || t[0] != 'P' || t[1] < '1' || t[1] > '6') return false;
        }
        fields[found++] = token.number;
    }
    // For example, "P6 # made" followed by a newline and "640 480" yields fields -1, 640 and 480
    // and matches. A zero or non-numeric width or height does not match, and the maximum value
    // that follows is never read.
    return found == 3 && fields[1] > 0 && fields[2] > 0;
}

bool isJp2(DataReader& r) {
    uint8_t b[12];
    return r.read(0, b, 12) && be32(b) == 12 && be32(b + 4) == 0x6A502020 && be32(b + 8) == 0x0D0A870A;
}

bool isJ2k(DataReader& r) {
    uint8_t b[4];
    return r.read(0, b, 4) && be16(b) == 0xFF4F && be16(b + 2) == 0xFF51;
}

bool isAvi(DataReader& r) {
    uint8_t b[12];
    return r.read(0, b, 12) && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}

bool isDcx(DataReader& r) {
    constexpr uint32_t kDcxKey = 987654321;
    constexpr int kMaxPages = 1024;
    uint8_t b[4];
    if (!r.read(0, b, 4) || le32(b) != kDcxKey) return false;
    // A table of page offsets follows the key, and a zero offset ends it. Every other offset must
    // fall inside the data, and a table that runs off the end rejects the data. A full 1024
    // entries with no zero are still accepted.
    for (int i = 0; i < kMaxPages; ++i) {
        if (!r.read(4 + 4ull * i, b, 4)) return false;
        uint32_t offset = le32(b);
        if (offset == 0) break;
        if (offset >= r.size()) return false;
    }
    return true;
}

bool isMetafile(DataReader& r) {
    constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
    uint8_t b[4];
    if (!r.read(0, b, 4)) return false;
    // A placeable metafile puts a 22-byte header in front of the plain one.
    uint64_t start = le32(b) == kPlaceableKey ? 22 : 0;
    uint8_t h[18];
    return r.read(start, h, 18) && le16(h) == 1 && le16(h + 2) == 9 && le16(h + 16) == 0;
}

bool isEnhancedMetafile(DataReader& r) {
    uint8_t b[44];
    // The first record's type must be 1 and the word at byte 40 must match; both are read
    // little-endian.
    return r.read(0, b, 44) && le32(b) == 1 && le32(b + 40) == 0x464D4520;
}

bool isPhotoshop(DataReader& r) {
    uint8_t h[26];
    if (!r.read(0, h, 26) || std::memcmp(h, "8BPS", 4) != 0) return false;
    uint16_t channels = be16(h + 12), depth = be16(h + 22);
    // The version is at byte 4, channels at 12, depth at 22 and colour mode at 24. All are
    // big-endian and must fall in the ranges shown.
    return be16(h + 4) == 1 && channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 && be16(h + 24) < 10;
}

// Some JPEG files carry a little leading junk before the start-of-image marker.
bool hasJpegMarkerNearStart(DataReader& r) {
    // The marker may start at any offset from 0 to 149, so up to 152 bytes are scanned, fewer for
    // shorter data. Data under three bytes never matches.
    constexpr size_t kLastStart = 149;
    uint8_t b[kLastStart + 3];
    size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof b, r.size()));
    if (!r.read(0, b, n)) return false;
    for (size_t i = 0; i + 2 < n; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return true;
    return false;
}

// A test returns true to claim the data. It may leave the stream anywhere, because the caller
// seeks back.
struct ContentStep {
    bool (*test)(DataReader&);
    TFileKind kind;
};

// The order settles overlaps (a TIFF header before the loose JPEG scan, the
// exact signatures before the weak Targa and metafile checks).
constexpr ContentStep kContentSteps[] = {
    {isJfifTag, fkJPEG},    {isGif, fkGIF},
    {isPcx2Tag, fkPCX},     {isPcxTag, fkPCX},
    {isBmp, fkBMP},         {isPcxHeader, fkPCX},
    {isTiffTag, fkTIFF},    {isHdPhoto, fkHDP},
    {isPlainTiff, fkTIFF},  {isPng, fkPNG},
    {isDicom, fkDICOM},     {isIcon, fkICO},
    {isCursor, fkCUR},      {isTarga, fkTGA},
    {isPortableMap, fkPXM}, {isJp2, fkJP2},
    {isJ2k, fkJ2K},         {isAvi, fkAVI},
    {isDcx, fkDCX},         {isMetafile, fkWMF},
    {isEnhancedMetafile, fkEMF}, {isPhotoshop, fkPSD},
    {hasJpegMarkerNearStart, fkJPEG},
};

// Registered formats that have a test are tried in registry order. Each test sees the stream at
// start and is rewound afterwards, so one test's reads never shift the next. An exception from a
// test reaches DetectStreamKind, which reports unknown.
TFileKind askRegisteredFormats(TStream& stream, int64_t start) {
    for (const TFileFormatInfo& info : FileFormats()) {
        if (!info.TestProc) continue;
        stream.Seek(start);
        bool claimed = info.TestProc(stream, info.Kind);
        stream.Seek(start);
        if (claimed) return info.Kind;
    }
    return fkUnknown;
}

TFileKind runContentSteps(TStream& stream, int64_t start) {
    // A position at or past the end gives size 0, so every bounded test fails.
    uint64_t size = static_cast<uint64_t>(std::max<int64_t>(stream.Size() - start, 0));
    DataReader reader(stream, start, size);
    // The first match wins, in the array's order. All steps share one reader and its buffer, so a
    // later step may be served from bytes an earlier step loaded.
    for (const ContentStep& step : kContentSteps) {
        bool matched = step.test(reader);
        stream.Seek(start);
        if (matched) return step.kind;
    }
    // Registered tests run only when no built-in step matched, and camera-raw identification runs
    // last, on the stream rewound to start.
    if (TFileKind kind = askRegisteredFormats(stream, start); kind != fkUnknown) return kind;
    bool raw = IdentifyCameraRaw(stream);
    stream.Seek(start);
    return raw ? fkRAW : fkUnknown;
}

TFileKind detectFileContent(const std::filesystem::path& fileName) {
    try {
        // Any exception while opening or reading the file makes the result unknown.
        TFileStream file(fileName, TFileMode::Read);
        return DetectStreamKind(file);
    } catch (...) {
        return fkUnknown;
    }
}

// Where the name's extension overrides or vetoes what the content said.
TFileKind applyExtension(TFileKind content, const TFileFormatInfo* entry, bool checkExtension) {
    TFileKind result = content;
    // Camera raw files built on TIFF structure are claimed by their extension.
    if (entry && entry->Kind == fkRAW && result == fkTIFF) result = fkRAW;
    // An entry not marked Internal decides the kind outright, whatever the content. Only internal
    // entries let the content and checkExtension matter.
    if (entry && !entry->Internal) return entry->Kind;
    if (!checkExtension || result == fkUnknown) return result;
    // With checkExtension set, a known content kind needs an extension entry of the same kind; no
    // entry, or a different kind, gives unknown.
    if (!entry) return fkUnknown;
    // Icons and cursors share one layout: only the extension tells them apart.
    auto iconFamily = [](TFileKind k) { return k == fkICO || k == fkCUR; };
    // So ICO content named with the cursor's extension reports a cursor, and CUR content named as
    // an icon reports an icon.
    if (iconFamily(result) && iconFamily(entry->Kind)) return entry->Kind;
    return entry->Kind == result ? result : fkUnknown;
}

bool isRegularFile(const std::filesystem::path& fileName) {
    std::error_code ec;
    // Pipes and devices are left alone: opening one may block or never end.
    return std::filesystem::is_regular_file(fileName, ec);
}

TFileKind detectFileKind(const std::filesystem::path& fileName, const TFileFormatInfo* extensionEntry,
                         bool checkExtension) {
    // Repeats the public checks so that ResolveFileFormat gets them too.
    if (fileName.empty() || !isRegularFile(fileName)) return fkUnknown;
    return applyExtension(detectFileContent(fileName), extensionEntry, checkExtension);
}

}  // namespace

bool IdentifyCameraRaw(TStream& stream) {
    // LibRaw's identification over the start of the data; nothing is unpacked.
    return IdentifyRawStream(stream);
}

// Never throws: the start position, the tests and the final seek are each guarded. A failed seek
// back is ignored, and the result stands as found.
TFileKind DetectStreamKind(TStream& stream) noexcept {
    int64_t start = 0;
    try {
        start = stream.Position();
    } catch (...) {
        return fkUnknown;
    }
    TFileKind result = fkUnknown;
    try {
        result = runContentSteps(stream, start);
    } catch (...) {
        result = fkUnknown;
    }
    try {
        stream.Seek(start);
    } catch (...) {
    }
    return result;
}

TFileKind DetectFileKind(const std::filesystem::path& fileName, bool checkExtension) noexcept {
    try {
        if (fileName.empty() || !isRegularFile(fileName)) return fkUnknown;
        // With checkExtension false, the extension still overrides for entries not marked Internal
        // and for raw over TIFF.
        return detectFileKind(fileName, FindFormatByExtension(FileNameExtension(fileName)), checkExtension);
    } catch (...) {
        return fkUnknown;
    }
}

TFileFormat ResolveFileFormat(const std::filesystem::path& fileName) noexcept {
    TFileFormat format;
    try {
        format.Extension = FileNameExtension(fileName);
        format.ExtensionEntry = FindFormatByExtension(format.Extension);
        // The extension never vetoes the content here. KindEntry stays null when the kind is
        // unknown, and after an exception Extension and ExtensionEntry keep whatever was set
        // before it.
        format.Kind = detectFileKind(fileName, format.ExtensionEntry, false);
        if (format.Kind != fkUnknown) format.KindEntry = FindFormatByKind(format.Kind);
    } catch (...) {
        format.Kind = fkUnknown;
        format.KindEntry = nullptr;
    }
    return format;
}

const TImageReader* TFileFormat::Reader() const {
    // Prefers the decoder of the detected kind's entry and falls back to the extension's entry
    // when that gives none.
    const TImageReader* reader = EntryReader(KindEntry);
    return reader ? reader : EntryReader(ExtensionEntry);
}

const TImageReader* TFileFormat::ReaderOfKind(TFileKind kind) const {
    // Reuses KindEntry when asked for the detected kind; fkUnknown and every other kind go through
    // FindFormatByKind.
    return EntryReader(kind == Kind && Kind != fkUnknown ? KindEntry : FindFormatByKind(kind));
}

}  // namespace loopsmith
