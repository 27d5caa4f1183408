/*
 * Builds an animated GIF one frame at a time, on a file the writer creates or on a caller's
 * seekable stream. AddFrame sends the first frame to addFirst, which saves it as a complete
 * single-frame GIF in memory and splits that into head, frame body and tail without writing
 * anything yet. The second frame writes the head, the loop extension and the held-back body, and
 * each later frame goes straight out as insertion blocks. Finish writes the remaining tail and
 * patches the logical screen size, or, with one frame, writes the single-frame file unchanged. A
 * short write stops every later frame.
 */
#include "gif/gif_animation_writer.h"

#include <algorithm>
#include <cstring>

#include "gif/gif_format.h"
#include "gif/gif_insert.h"
#include "gif/gif_writer.h"
#include "imaging/file_kind.h"
#include "util/stream.h"

namespace loopsmith {

// The file is not created here; openStream creates it when the first frame arrives.
TGifAnimationWriter::TGifAnimationWriter(std::filesystem::path fileName, int32_t loop)
    : m_fileName(std::move(fileName)), m_loop(loop) {}

// m_start remembers where the GIF begins in the caller's stream, so writeScreenSize can patch the
// header relative to it.
TGifAnimationWriter::TGifAnimationWriter(TStream& stream, int32_t loop)
    : m_stream(&stream), m_start(stream.Position()), m_loop(loop) {}

TGifAnimationWriter::~TGifAnimationWriter() {
    try {
        Finish();
    } catch (...) {
        // A destructor must not throw; Finish() called directly reports.
    }
}

// Returns at once for a caller's stream or an already open file; a file the writer creates starts
// at offset 0.
void TGifAnimationWriter::openStream() {
    if (m_stream) return;
    m_file = std::make_unique<TFileStream>(m_fileName, TFileMode::Create);
    m_stream = m_file.get();
    m_start = 0;
}

// A short write marks the writer stopped, so every later frame returns 0, and raises the caller's
// abort flag when a context is given.
void TGifAnimationWriter::write(const TByteBuffer& bytes, TProgressContext* ctx) {
    if (m_stream->Write(bytes.data(), bytes.size()) < bytes.size()) {
        m_stopped = true;
        if (ctx) ctx->AbortFlag = true;
    }
}

int32_t TGifAnimationWriter::AddFrame(const TRaster& image, TIOParams& params, TProgressContext& ctx) {
    if (m_finished) return 0;
    // The first-frame path runs only while nothing is held and nothing has failed; after a failed
    // first frame, addLater returns 0 for good.
    return m_frames == 0 && !m_stopped ? addFirst(image, params, ctx) : addLater(image, params, ctx);
}

int32_t TGifAnimationWriter::addFirst(const TRaster& image, TIOParams& params, TProgressContext& ctx) {
    // The flag stays raised if creating the file throws, so the context reports the abort.
    ctx.AbortFlag = true;
    openStream();
    ctx.AbortFlag = false;
    // An empty first frame stops the writer; a file it created is left empty, since Finish writes
    // nothing with no frames.
    if (image.IsEmpty()) {
        m_stopped = true;
        return 0;
    }
    TMemoryStream single;
    WriteGifStream(single, image, params, ctx);
    if (m_file) {
        params.FileName = m_fileName.string();
        params.FileKind = fkGIF;
    }
    TByteBuffer& bytes = single.bytes();
    if (ctx.AbortFlag || bytes.size() < kGifHeaderSize) {
        // What a failed save leaves is all the file will hold.
        write(bytes, nullptr);
        m_stopped = true;
        return 0;
    }
    // The saved stream is taken to end with exactly these comment and trailer bytes, so cutting
    // tail.size() bytes off its end leaves header, table and first frame.
    TByteBuffer tail;
    AppendCommentExtension(tail, params.GifComments);
    tail.push_back(kGifTrailer);
    // Our own header always announces a global table.
    const size_t headSize = kGifHeaderSize + GifColourTableBytes(bytes[10]);
    // Offset 10 is the screen descriptor's packed field, from which GifColourTableBytes derives
    // the global table's length.
    m_head.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(headSize));
    m_firstFrame.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headSize),
                        bytes.end() - static_cast<std::ptrdiff_t>(tail.size()));
    m_tail = std::move(tail);
    // Screen width and height are little-endian at offsets 6 to 9: bytes 0x40 0x01 give 320.
    m_screenWidth = static_cast<uint16_t>(m_head[6] | (m_head[7] << 8));
    m_screenHeight = static_cast<uint16_t>(m_head[8] | (m_head[9] << 8));
    // Without the signature no later frame is accepted, though Finish still writes the first one.
    m_insertable = std::memcmp(m_head.data(), "GIF", 3) == 0;
    m_frames = 1;
    return 1;
}

int32_t TGifAnimationWriter::addLater(const TRaster& image, TIOParams& params, TProgressContext& ctx) {
    ctx.AbortFlag = false;
    if (m_stopped || image.IsEmpty()) return 0;
    // The logical screen grows to cover the frame at its offset: a 200-wide frame at GifLeft 50
    // needs at least 250.
    if (params.GifScreenWidth < image.Width() + params.GifLeft) params.GifScreenWidth = image.Width() + params.GifLeft;
    if (params.GifScreenHeight < image.Height() + params.GifTop)
        params.GifScreenHeight = image.Height() + params.GifTop;
    // Each Report lets the progress callback raise AbortFlag; an abort before the writes leaves
    // the output untouched by this frame.
    ctx.Report(0);
    if (ctx.AbortFlag || !m_insertable) return 0;
    // Image descriptor fields hold 16 bits, so larger frames are refused with the abort flag
    // raised.
    if (image.Width() > 65535 || image.Height() > 65535) {
        ctx.AbortFlag = true;
        return 0;
    }
    TGifFrame frame(image, params, /*forInsertion=*/true);
    if (frame.HasAlpha()) params.GifTransparent = true;
    ctx.Report(30);
    if (ctx.AbortFlag) return 0;
    ctx.Report(70);
    if (ctx.AbortFlag) return 0;
    TByteBuffer blocks = BuildInsertedFrame(frame, params);

    // Only the second frame turns the file into an animation: the version becomes 89a, the loop
    // extension follows the global table, and the held-back first frame comes before the new
    // blocks; its buffer is then released.
    if (m_frames == 1) {
        std::memcpy(m_head.data() + 3, "89a", 3);
        TByteBuffer start = m_head;
        AppendLoopSetting(start, m_loop);
        start.insert(start.end(), m_firstFrame.begin(), m_firstFrame.end());
        write(start, &ctx);
        m_firstFrame.clear();
        m_firstFrame.shrink_to_fit();
    }
    write(blocks, &ctx);
    if (ctx.AbortFlag) return 0;
    // The header keeps the first frame's screen size until writeScreenSize patches in these
    // running maxima at Finish.
    m_screenWidth = std::max(m_screenWidth, ClampToUInt16(params.GifScreenWidth));
    m_screenHeight = std::max(m_screenHeight, ClampToUInt16(params.GifScreenHeight));
    ctx.Report(100);
    return ++m_frames;
}

void TGifAnimationWriter::writeScreenSize() {
    TByteBuffer size;
    AppendUInt16(size, m_screenWidth);
    AppendUInt16(size, m_screenHeight);
    // The four size bytes overwrite offsets 6 to 9 of the header, then the position returns to the
    // end so later writes append.
    const int64_t end = m_stream->Position();
    m_stream->Seek(m_start + 6);
    write(size, nullptr);
    m_stream->Seek(end);
}

void TGifAnimationWriter::Finish() {
    if (m_finished) return;
    // Set before any writing, so a throw below is not retried by the destructor's call.
    m_finished = true;
    // With one frame, head, body and tail rejoined give exactly the file addFirst saved; with
    // none, nothing is written.
    if (m_frames == 1) {
        TByteBuffer whole = m_head;
        whole.insert(whole.end(), m_firstFrame.begin(), m_firstFrame.end());
        whole.insert(whole.end(), m_tail.begin(), m_tail.end());
        write(whole, nullptr);
    } else if (m_frames > 1) {
        // The first frame's comments and trailer close the animation.
        write(m_tail, nullptr);
        writeScreenSize();
    }
    // The file the writer made is closed here, checked: its last bytes may
    // only now meet a full disk.
    if (std::unique_ptr<TFileStream> file = std::move(m_file)) {
        // m_stream is cleared first so the stream being closed is not reached through it
        // afterwards.
        m_stream = nullptr;
        file->Close();
    }
}

}  // namespace loopsmith
