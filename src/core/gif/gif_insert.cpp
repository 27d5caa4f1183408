/*
 * Rewrites GIF files block by block without decoding their images. TBlockWalker steps through the
 * blocks after the global colour table, copying each into an output buffer or, given none, only
 * moving past it. InsertGifFrameIntoStream copies the file through the walker, splices in the
 * blocks BuildInsertedFrame makes at the requested position and writes the result back over the
 * stream. CountGifImages uses the same walk to count image descriptors, and WriteLoopExtension
 * patches the header and places a loop extension after the global table.
 */
#include "gif/gif_insert.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "gif/gif_blocks.h"
#include "gif/gif_format.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

bool startsWithGif(const TByteBuffer& bytes) { return bytes.size() >= 3 && std::memcmp(bytes.data(), "GIF", 3) == 0; }

// Byte 10 of the logical screen descriptor is its packed field, so the caller must hold at least
// 11 bytes.
size_t globalTableSize(const uint8_t* screen) { return GifColourTableBytes(screen[10]); }

// Walks the blocks after the global colour table, copying them into `out`
// when it is given. Every read past the end is handled as the GIF rules of
// this walk say: the trailer at block level, the end of an extension, a
// broken image inside an image.
class TBlockWalker {
public:
    TBlockWalker(const TByteBuffer& file, size_t position, TByteBuffer* out)
        : m_file(file), m_pos(position), m_out(out) {}

    // The next block's first byte; the trailer once the file has ended.
    uint8_t NextBlock() { return m_pos < m_file.size() ? m_file[m_pos++] : kGifTrailer; }

    // Label and sub-blocks of an extension whose introducer has been read.
    std::optional<uint8_t> ReadLabel() {
        // NextBlock consumed the introducer without copying it, so it is emitted here; if the file
        // ends right after it, only the introducer is copied and the caller gets no label.
        emit(kGifExtensionIntroducer);
        if (m_pos >= m_file.size()) return std::nullopt;
        uint8_t label = m_file[m_pos++];
        emit(label);
        return label;
    }
    void CopySubBlocks() { copySubBlocks(); }

    // Descriptor, local table, code size and data of an image whose
    // separator has been read; false when the file ends inside it.
    bool CopyImage() {
        emit(kGifImageSeparator);
        if (!copyBytes(kGifDescriptorSize)) return false;
        // The descriptor's last byte is its packed field; the LZW minimum code size byte comes
        // after any local table.
        const size_t table = GifColourTableBytes(m_file[m_pos - 1]);
        if (table > 0 && !copyBytes(table)) return false;
        if (!copyBytes(1)) return false;
        return copySubBlocks();
    }

private:
    void emit(uint8_t byte) {
        if (m_out) m_out->push_back(byte);
    }
    // Copies up to n bytes; false when fewer were left.
    bool copyBytes(size_t n) {
        // Only what the file still holds is copied, so a cut block goes as far as it can and the
        // position ends at the file's end.
        size_t available = std::min(n, m_file.size() - m_pos);
        if (m_out) m_out->insert(m_out->end(), m_file.begin() + m_pos, m_file.begin() + m_pos + available);
        m_pos += available;
        return available == n;
    }
    bool copySubBlocks() {
        for (;;) {
            if (m_pos >= m_file.size()) return false;
            uint8_t length = m_file[m_pos++];
            emit(length);
            if (length == 0) return true;
            if (!copyBytes(length)) return false;
        }
    }

    const TByteBuffer& m_file;
    size_t m_pos;
    TByteBuffer* m_out;
};

}  // namespace

TByteBuffer ReadRestOfStream(TStream& stream) {
    TByteBuffer bytes;
    int64_t left = stream.Size() - stream.Position();
    if (left > 0) {
        bytes.resize(static_cast<size_t>(left));
        bytes.resize(stream.Read(bytes.data(), bytes.size()));
    }
    return bytes;
}

TByteBuffer BuildInsertedFrame(const TGifFrame& frame, const TIOParams& params) {
    TMemoryStream out;
    TByteBuffer blocks;
    AppendGraphicControl(blocks, params, frame.TransparentIndex(params));
    AppendImageDescriptor(blocks, params, frame.Working().Width(), frame.Working().Height(), frame.Bits());
    frame.AppendColourTable(blocks);
    out.Write(blocks);
    EncodeGifImageData(out, frame, params);
    return std::move(out.bytes());
}

int32_t InsertGifFrameIntoStream(TStream& stream, const TRaster& image, TIOParams& params, TProgressContext& ctx) {
    ctx.Report(0);
    if (ctx.AbortFlag) return 0;
    const int64_t start = stream.Position();
    int32_t k = params.GifImageIndex;

    TByteBuffer file = ReadRestOfStream(stream);
    // A stream that holds no GIF is not an error: the abort flag is cleared and nothing is
    // written.
    if (file.size() < kGifHeaderSize || !startsWithGif(file)) {
        ctx.AbortFlag = false;
        return 0;
    }
    // Descriptor width and height are 16-bit fields, so larger or empty images are refused before
    // the stream is touched.
    if (image.IsEmpty() || image.Width() > 65535 || image.Height() > 65535) {
        ctx.AbortFlag = true;
        return 0;
    }
    // The version becomes 89a, which the new frame's graphic control extension needs.
    std::memcpy(file.data() + 3, "89a", 3);
    size_t headEnd = std::min(file.size(), kGifHeaderSize + globalTableSize(file.data()));
    TByteBuffer out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(headEnd));

    TGifFrame frame(image, params, /*forInsertion=*/true);
    if (frame.HasAlpha()) params.GifTransparent = true;
    ctx.Report(30);
    if (ctx.AbortFlag) return 0;

    auto insertHere = [&] {
        TByteBuffer blocks = BuildInsertedFrame(frame, params);
        out.insert(out.end(), blocks.begin(), blocks.end());
        // No image count equals -1, so the frame goes in once.
        k = -1;
    };

    int32_t i = 0;
    TBlockWalker walker(file, headEnd, &out);
    for (bool done = false; !done && !ctx.AbortFlag;) {
        switch (walker.NextBlock()) {
            case kGifExtensionIntroducer: {
                std::optional<uint8_t> label = walker.ReadLabel();
                if (!label) break;
                // Since i counts images already copied and k becomes -1 once inserted, this fires
                // only for k 0 before the first image: the copied introducer and label are
                // removed, the frame goes in, and they are copied again so the old control block
                // stays with its image.
                if (*label == kGifGraphicControlLabel && i == k) {
                    // The new frame goes in front of this graphic control block.
                    out.pop_back();
                    out.pop_back();
                    insertHere();
                    ++i;
                    out.insert(out.end(), {kGifExtensionIntroducer, kGifGraphicControlLabel});
                }
                walker.CopySubBlocks();
                break;
            }
            case kGifImageSeparator:
                if (!walker.CopyImage()) ctx.AbortFlag = true;
                ++i;
                // For k of 1 or more the frame follows image k-1's data directly, ahead of any
                // blocks before the next image: for k 2, image 1 is copied, i becomes 2, the frame
                // goes in and i becomes 3.
                if (i == k) {
                    ctx.Report(70);
                    if (ctx.AbortFlag) return 0;
                    insertHere();
                    ++i;
                }
                break;
            case kGifTrailer:
                // Reached with i still equal to k only when no earlier case matched, such as k 0
                // in a file without images; a trailer is written even when the file lacked one.
                if (i == k) {
                    insertHere();
                    ++i;
                }
                out.push_back(kGifTrailer);
                done = true;
                break;
            default: break;  // stray bytes between blocks are dropped
        }
    }

    // SetSize cuts the stream to the new length, which matters when the output is shorter than the
    // old data, as when stray bytes were dropped.
    stream.Seek(start);
    if (stream.Write(out.data(), out.size()) < out.size()) ctx.AbortFlag = true;
    if (!stream.SetSize(start + static_cast<int64_t>(out.size()))) ctx.AbortFlag = true;
    if (!ctx.AbortFlag) ctx.Report(100);
    return i;
}

void WriteLoopExtension(const std::filesystem::path& fileName, int32_t loopCount, int32_t screenWidth,
                        int32_t screenHeight) {
    TByteBuffer file;
    {
        // The braces end the input stream before the file is rewritten.
        TFileStream in(fileName, TFileMode::Read);
        file = ReadRestOfStream(in);
    }
    if (file.size() < 3 || !startsWithGif(file)) return;
    if (file.size() < kGifHeaderSize) return;
    std::memcpy(file.data() + 3, "89a", 3);
    // Width and height are little-endian 16-bit fields at bytes 6 and 8 and only grow: a width of
    // 320 asked as 400 becomes 400, asked as 200 stays 320, and 70000 is pinned to 65535.
    auto grow = [&file](size_t at, int32_t wanted) {
        uint16_t current = static_cast<uint16_t>(file[at] | (file[at + 1] << 8));
        uint16_t size = std::max(current, ClampToUInt16(wanted));
        file[at] = static_cast<uint8_t>(size & 0xFF);
        file[at + 1] = static_cast<uint8_t>(size >> 8);
    };
    grow(6, screenWidth);
    grow(8, screenHeight);

    size_t p = std::min(file.size(), kGifHeaderSize + globalTableSize(file.data()));
    TByteBuffer out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(p));
    TByteBuffer loop;
    AppendLoopExtension(loop, static_cast<uint16_t>(loopCount));
    // A loop extension already here (introducer, label, size and application
    // as ours) is dropped: its fixed 19 bytes.
    const size_t known = 3 + kGifLoopApplicationSize;
    // Only the first 14 bytes are compared, so an existing extension with another loop count is
    // still replaced.
    if (file.size() >= p + known && std::memcmp(file.data() + p, loop.data(), known) == 0)
        p = std::min(file.size(), p + loop.size());
    out.insert(out.end(), loop.begin(), loop.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(p), file.end());

    SaveWholeFile(fileName, out);
}

int32_t CountGifImages(const std::filesystem::path& fileName) {
    TByteBuffer file;
    try {
        TFileStream in(fileName, TFileMode::Read);
        file = ReadRestOfStream(in);
    } catch (const EFileError&) {
        return 0;
    }
    if (file.size() < kGifHeaderSize || !startsWithGif(file)) return 0;
    int32_t count = 0;
    // With no output buffer the walker only moves; an image counts before it is copied, so one cut
    // short still counts.
    TBlockWalker walker(file, std::min(file.size(), kGifHeaderSize + globalTableSize(file.data())), nullptr);
    for (;;) {
        switch (walker.NextBlock()) {
            case kGifExtensionIntroducer:
                if (walker.ReadLabel()) walker.CopySubBlocks();
                break;
            case kGifImageSeparator:
                ++count;
                if (!walker.CopyImage()) return count;
                break;
            case kGifTrailer: return count;
            default: break;
        }
    }
}

}  // namespace loopsmith
