/*
 * Builds sample image files without the program's readers: GIFs through giflib's encoder straight
 * to disk, and TIFFs as a byte vector assembled by hand. For each TIFF page the builder first
 * appends the pixel data and any text longer than four bytes, then the page's directory. It chains
 * the directories by patching the previous next-directory offset, or the header's first one, to
 * point at the new directory. Every multi-byte value is written low byte first, matching the "II"
 * byte-order mark.
 */
#include "sample_files.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>

namespace loopsmith::dialogtest {

namespace {

// TIFF field type codes used in the directory entries.
constexpr uint16_t kShort = 3, kLong = 4, kAscii = 2, kByte = 1;

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Writes UTF-16 code units low byte first and closes them with a zero unit; "主题" becomes 6 bytes.
std::vector<uint8_t> utf16Bytes(const std::u16string& s) {
    std::vector<uint8_t> v;
    for (char16_t c : s) put16(v, c);
    put16(v, 0);
    return v;
}

// Appends `bytes` to the file and returns where they start.
uint32_t place(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes) {
    const auto at = static_cast<uint32_t>(file.size());
    file.insert(file.end(), bytes.begin(), bytes.end());
    // Pads to an even length so every later value and directory starts on an even offset.
    if (file.size() % 2) file.push_back(0);
    return at;
}

struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint32_t value;  // inline value or offset
};

// A value of up to four bytes sits in the entry itself.
Entry bytesEntry(std::vector<uint8_t>& file, uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes) {
    const auto count = static_cast<uint32_t>(bytes.size());
    // A longer value goes into the file, and the entry holds its offset. "Titel Grüße" in UTF-16
    // is 24 bytes and is placed this way, while "Ada" plus its zero is 4 bytes and stays inline.
    if (bytes.size() > 4) return {tag, type, count, place(file, bytes)};
    uint32_t inlined = 0;
    // The first byte lands in the lowest bits, so once the entry is written low byte first the
    // bytes appear in their own order.
    for (size_t i = 0; i < bytes.size(); ++i) inlined |= uint32_t{bytes[i]} << (8 * i);
    return {tag, type, count, inlined};
}

struct PlacedPage {
    uint32_t directory;  // where the page's directory starts
    size_t nextLink;     // where its next-directory offset lies
};

PlacedPage appendPage(std::vector<uint8_t>& file, const TTiffPage& page) {
    // One byte per pixel, filled with a repeating pattern rather than a flat value.
    std::vector<uint8_t> pixels(size_t(page.width) * page.height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    std::vector<uint8_t> artist(page.artist.begin(), page.artist.end());
    artist.push_back(0);
    const std::vector<uint8_t> title = utf16Bytes(page.title), subject = utf16Bytes(page.subject);
    const uint32_t pixelsAt = place(file, pixels);
    const Entry artistEntry = bytesEntry(file, 315, kAscii, artist);
    // The two text fields hold the UTF-16 text as plain bytes, so their count is a byte count that
    // includes the closing zero unit.
    const Entry titleEntry = bytesEntry(file, 0x9C9B, kByte, title);
    const Entry subjectEntry = bytesEntry(file, 0x9C9F, kByte, subject);
    const uint32_t w = page.width, h = page.height;
    // The entries carry the width and height, a single strip that starts at pixelsAt and holds w *
    // h bytes, and then the three text entries. All data is placed before the directory, so every
    // offset is known when the directory is written.
    const std::array<Entry, 12> entries = {{
        {256, kShort, 1, w},
        {257, kShort, 1, h},
        {258, kShort, 1, 8},
        {259, kShort, 1, 1},
        {262, kShort, 1, 1},
        {273, kLong, 1, pixelsAt},
        {277, kShort, 1, 1},
        {278, kShort, 1, h},
        {279, kLong, 1, w * h},
        artistEntry,
        titleEntry,
        subjectEntry,
    }};
    const auto ifdAt = static_cast<uint32_t>(file.size());
    // Entry count, then 12 bytes per entry, then a next-directory offset of zero, which ends the
    // chain unless a later page patches it.
    put16(file, entries.size());
    for (const Entry& e : entries) {
        put16(file, e.tag);
        put16(file, e.type);
        put32(file, e.count);
        put32(file, e.value);  // SHORT values sit in the low half, little-endian
    }
    const size_t next = file.size();
    put32(file, 0);
    return {ifdAt, next};
}

}  // namespace

std::vector<uint8_t> MakeTiff(const std::vector<TTiffPage>& pages) {
    // Byte-order mark and 42, then the first-directory offset, which is patched once the first
    // page is placed; with no pages it stays zero.
    std::vector<uint8_t> file = {'I', 'I', 42, 0};
    size_t link = file.size();
    put32(file, 0);
    for (const TTiffPage& page : pages) {
        const PlacedPage placed = appendPage(file, page);
        // Writes the new directory's offset, low byte first, into the previous link, which for the
        // first page is the header's.
        for (int i = 0; i < 4; ++i) file[link + i] = uint8_t(placed.directory >> (8 * i));
        link = placed.nextLink;
    }
    return file;
}

void WriteGif(const std::filesystem::path& path, int w, int h, const std::vector<int>& delaysCs) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr) << error;
    // Selects the newer GIF version, to which the graphics control blocks that carry each frame's
    // delay belong.
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    std::vector<GifPixelType> row(w);
    for (size_t f = 0; f < delaysCs.size(); ++f) {
        // Delay in hundredths of a second and no transparent colour; each frame is a full w x h
        // image at the origin.
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, delaysCs[f], NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
        for (int y = 0; y < h; ++y) {
            // The colour index shifts by one each frame, so consecutive frames differ.
            for (int x = 0; x < w; ++x) row[x] = GifPixelType((x + y + f) % 4);
            EGifPutLine(gif, row.data(), w);
        }
    }
    GifFreeMapObject(map);
    // Closing writes the end of the file, and a failure here fails the calling test.
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK) << error;
}

}  // namespace loopsmith::dialogtest
