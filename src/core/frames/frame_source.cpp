/*
 * Turns a file into numbered frames. OpenFrames checks the path, resolves the format and picks the
 * row that reads it: the kind entry, then the extension entry, then the media row. It then checks
 * that the file suits that row, builds a frame source by the row's layout and opens it, which
 * fills the header with the count and size. Reader sources reread from the start of the file for
 * each frame, the animation source holds the whole GIF in memory and composes frames through a
 * cursor, and the video source reads through a backend. Each source keeps a reference to its row.
 */
#include "frames/frame_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "gif/gif_compose.h"
#include "imaging/image_reader.h"
#include "util/stream.h"
#include "video/video_source.h"

namespace loopsmith {

namespace {

// GIF delays count hundredths of a second, so a delay of 7 gives 70 ms.
constexpr int32_t kMsPerGifDelayUnit = 10;
// Larger GIFs are not held whole in memory for frame access.
constexpr int64_t kGifInMemoryLimit = int64_t{1} << 30;

// Example: asking for frame 5 of 3 gives the message "frame 5 of 3 asked for".
TReadStatus noFrame(int32_t n, int32_t count) {
    return ReadFailure(TReadError::NoFrame,
                       "frame " + std::to_string(n) + " of " + std::to_string(count) + " asked for");
}

std::unique_ptr<TFileStream> openStream(const std::filesystem::path& fileName, TReadStatus& status) {
    // errno is cleared first so that the value read in the handler comes from this open, not from
    // an earlier call.
    errno = 0;
    try {
        return std::make_unique<TFileStream>(fileName, TFileMode::Read);
    } catch (const EFileError&) {
        status = FileOpenFailure(fileName.string(), errno);
        return nullptr;
    }
}

// Image n through the row's reader; the parameters then name the row's kind.
TReadStatus readImage(const TFileFormatInfo& row, TStream& stream, int32_t n, TRaster& frame, TIOParams& params,
                      bool paramsOnly) {
    // The index is set before the read because the reader picks the image from the parameters.
    params.SetImageIndex(n);
    bool abort = false;
    TProgressContext ctx(abort);
    const TReadStatus status = row.Reader->Read(stream, frame, params, ctx, paramsOnly);
    // FileKind is set only on success; on failure the parameters keep whatever the reader left in
    // them.
    if (status.Ok()) params.FileKind = row.Kind;
    return status;
}

// Pages and single pictures: the row's reader with the image index set.
class TReaderSource final : public TFrameSource {
public:
    explicit TReaderSource(const TFileFormatInfo& row) : m_row(row) {}

    TReadStatus Open(const std::filesystem::path& fileName, TFrameHeader& header) override {
        TReadStatus status;
        m_file = openStream(fileName, status);
        if (!m_file) return status;
        TIOParams params;
        // m_count is still 0 here, so read() skips its range check for this first parameters read.
        status = ReadParams(0, params);
        if (!status.Ok()) return status;
        // A multi-frame row takes the reader's image count, at least 1. A single-picture row
        // always has one frame, whatever that field holds.
        m_count = m_row.MultiFrame() ? std::max(params.GifImageCount, 1) : 1;
        header.FrameCount = m_count;
        header.Width = params.ImageWidth;
        header.Height = params.ImageHeight;
        return {};
    }

    TReadStatus ReadFrame(int32_t n, TRaster& frame, TIOParams& params) override { return read(n, frame, params, false); }
    TReadStatus ReadParams(int32_t n, TIOParams& params) override {
        TRaster unused;
        return read(n, unused, params, true);
    }

private:
    TReadStatus read(int32_t n, TRaster& frame, TIOParams& params, bool paramsOnly) {
        if (m_count > 0 && (n < 0 || n >= m_count)) return noFrame(n, m_count);
        if (cancelled()) return ReadFailure(TReadError::Cancelled);
        // Each read starts at offset 0, since a reader may leave the stream anywhere and the next
        // read expects the start of the data.
        m_file->Seek(0);
        return readImage(m_row, *m_file, n, frame, params, paramsOnly);
    }

    const TFileFormatInfo& m_row;
    std::unique_ptr<TFileStream> m_file;
    int32_t m_count = 0;
};

// Frame n is the logical screen after images 0..n, composed the way the
// export and playback compose it.
class TAnimationSource final : public TFrameSource {
public:
    explicit TAnimationSource(const TFileFormatInfo& row) : m_row(row) {}

    TReadStatus Open(const std::filesystem::path& fileName, TFrameHeader& header) override {
        TReadStatus status;
        std::unique_ptr<TFileStream> file = openStream(fileName, status);
        if (!file) return status;
        // Checked before the buffer is allocated, so a huge file fails with TooLarge rather than
        // with an allocation attempt.
        if (file->Size() > kGifInMemoryLimit) return ReadFailure(TReadError::TooLarge, "a GIF over 1 GiB");
        std::vector<uint8_t> bytes(static_cast<size_t>(file->Size()));
        // The buffer shrinks to the number of bytes actually read, in case fewer arrive than the
        // size promised.
        bytes.resize(file->Read(bytes.data(), bytes.size()));
        m_bytes = std::move(bytes);
        TIOParams params;
        status = readParams(0, params);
        if (!status.Ok()) return status;
        m_count = std::max(params.GifImageCount, 1);
        header.FrameCount = m_count;
        // The header takes the larger of the logical screen size and the first image's size, so it
        // covers both.
        header.Width = std::max(params.GifScreenWidth, params.ImageWidth);
        header.Height = std::max(params.GifScreenHeight, params.ImageHeight);
        // The header's delay is the delay of frame 0.
        header.DelayMs = params.GifDelay * kMsPerGifDelayUnit;
        return {};
    }

    TReadStatus ReadFrame(int32_t n, TRaster& frame, TIOParams& params) override {
        if (n < 0 || n >= m_count) return noFrame(n, m_count);
        if (cancelled()) return ReadFailure(TReadError::Cancelled);
        params.SetImageIndex(n);
        bool abort = false;
        TProgressContext ctx(abort);
        TRaster composed;
        // Built on the first frame read, from the bytes loaded in Open, and reused for later
        // frames.
        if (!m_cursor) m_cursor = std::make_unique<TGifFrameCursor>(m_bytes);
        m_cursor->ReadFrame(composed, params, ctx);
        params.FileKind = fkGIF;
        // A read that neither aborted nor produced pixels becomes a Corrupt failure, so an empty
        // frame never counts as success.
        if (!abort && composed.IsEmpty()) ctx.Fail(TReadError::Corrupt, "frame " + std::to_string(n) + " has no picture");
        if (abort) return ctx.Outcome();
        frame = std::move(composed);
        return {};
    }

    TReadStatus ReadParams(int32_t n, TIOParams& params) override {
        // m_count is 0 only while Open reads the parameters of frame 0.
        if (m_count > 0 && (n < 0 || n >= m_count)) return noFrame(n, m_count);
        return readParams(n, params);
    }

private:
    TReadStatus readParams(int32_t n, TIOParams& params) {
        // Each parameters read gets a fresh memory stream, so it starts at the beginning without a
        // seek.
        TMemoryStream memory(m_bytes);
        TRaster unused;
        return readImage(m_row, memory, n, unused, params, true);
    }

    const TFileFormatInfo& m_row;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<TGifFrameCursor> m_cursor;
    int32_t m_count = 0;
};

// Through the video backend: an AVI first by its own timeline, whatever
// else (or an AVI that backend cannot deliver) as media.
class TVideoSource final : public TFrameSource {
public:
    explicit TVideoSource(const TFileFormatInfo& row) : m_row(row) {}

    TReadStatus Open(const std::filesystem::path& fileName, TFrameHeader& header) override {
        TVideoOpenResult opened = TVideoOpenResult::NoVideo;
        // An AVI tries the AVI backend first. Only NoVideo from it falls back to the media
        // backend; CannotOpen does not. Every other row goes straight to media.
        if (m_row.Kind == fkAVI) opened = open(AccurateAviFrameSource(), fileName);
        if (opened == TVideoOpenResult::NoVideo) opened = open(AccurateMediaFrameSource(), fileName);
        // Checked after the open, so a cancel during a slow open is reported as a cancel, whatever
        // the open returned.
        if (cancelled()) return ReadFailure(TReadError::Cancelled);
        if (opened == TVideoOpenResult::CannotOpen)
            return videoFailure(TReadError::UnknownFormat, "cannot be read as video");
        if (opened == TVideoOpenResult::NoVideo || m_info.FrameCount <= 0)
            return videoFailure(TReadError::Unsupported, "no video stream that can be decoded");
        // Frame 0 is decoded once here to get the picture size and to fail early on a stream that
        // cannot be decoded.
        TRaster first;
        if (!m_source->ReadFrame(0, first) || first.IsEmpty())
            return videoFailure(TReadError::Corrupt, "frame 0 cannot be decoded");
        header.FrameCount = m_info.FrameCount;
        header.Width = first.Width();
        header.Height = first.Height();
        header.DelayMs = m_info.DelayMs;
        header.FrameTimeNum = m_info.FrameTimeNum;
        header.FrameTimeDen = m_info.FrameTimeDen;
        return {};
    }

    TReadStatus ReadFrame(int32_t n, TRaster& frame, TIOParams& params) override {
        // The range comes from the frame count the backend gave in Open.
        if (n < 0 || n >= m_info.FrameCount) return noFrame(n, m_info.FrameCount);
        if (cancelled()) return ReadFailure(TReadError::Cancelled);
        if (!m_source->ReadFrame(n, frame) || frame.IsEmpty())
            return videoFailure(TReadError::Truncated, "frame " + std::to_string(n) + " cannot be decoded");
        describe(frame, params);
        return {};
    }

    TReadStatus ReadParams(int32_t n, TIOParams& params) override {
        TRaster frame;
        return ReadFrame(n, frame, params);
    }

private:
    TVideoOpenResult open(const TVideoSourceFactory& factory, const std::filesystem::path& fileName) {
        // Each attempt replaces the previous backend source. An empty factory gives NoVideo, which
        // lets the AVI attempt fall through to media.
        m_source = factory ? factory() : nullptr;
        if (!m_source) return TVideoOpenResult::NoVideo;
        m_source->SetCancelFlag(cancelFlag());
        // Cleared so that fields from a failed AVI attempt do not carry into the media attempt.
        m_info = {};
        return m_source->Open(fileName, m_info);
    }

    // The backend's own reason where it has one (cancelled, FFmpeg's words),
    // else ours.
    TReadStatus videoFailure(TReadError error, std::string what) const {
        return FailureIn(m_source ? m_source->Status() : TReadStatus{}, error, what);
    }

    void describe(const TRaster& frame, TIOParams& params) const {
        params.FileKind = m_row.Kind;
        // The default dpi is used, and both the original and image sizes take the decoded frame's
        // size.
        params.DotsPerInchX = params.DotsPerInchY = kDefaultDpi;
        params.ImageWidth = params.OriginalWidth = frame.Width();
        params.ImageHeight = params.OriginalHeight = frame.Height();
        ChannelsOfVideoBitCount(m_info.BitCount, params.ChannelBits, params.ChannelCount);
        // The AVI frame count and delay fields are filled only for the AVI row.
        if (m_row.Kind == fkAVI) {
            params.AVIFrameCount = m_info.FrameCount;
            params.AVIFrameDelay = m_info.DelayMs;
        }
    }

    const TFileFormatInfo& m_row;
    std::unique_ptr<TVideoFrameSource> m_source;
    TVideoStreamInfo m_info;
};

}  // namespace

// The default decodes the whole frame and drops the pixels. TReaderSource and TAnimationSource
// override it with parameters-only reads.
TReadStatus TFrameSource::ReadParams(int32_t n, TIOParams& params) {
    TRaster frame;
    return ReadFrame(n, frame, params);
}

TReadStatus CheckReadableFile(const std::filesystem::path& fileName) {
    std::error_code ec;
    // The error_code form does not throw; a path whose status cannot be read gives a status that
    // exists() rejects, so it is reported as missing.
    const auto state = std::filesystem::status(fileName, ec);
    if (!std::filesystem::exists(state)) return ReadFailure(TReadError::FileMissing, std::strerror(ENOENT));
    if (std::filesystem::is_directory(state)) return ReadFailure(TReadError::IsFolder);
    // Only regular files are sized, so a pipe or device passes even when it holds no data yet. A
    // size that cannot be read does not count as empty.
    if (std::filesystem::is_regular_file(state) && std::filesystem::file_size(fileName, ec) == 0 && !ec)
        return ReadFailure(TReadError::EmptyFile);
    return {};
}

TReadStatus CheckFileForFormat(const std::filesystem::path& fileName, const TFileFormatInfo& row) {
    TReadStatus status = CheckReadableFile(fileName);
    if (!status.Ok()) return status;
    // A pipe or device reaches only the video backend, which can be told to
    // stop; the still-image readers would wait on it for ever.
    std::error_code ec;
    if (row.Layout != TFrameLayout::Video && !std::filesystem::is_regular_file(fileName, ec))
        return ReadFailure(TReadError::Unsupported, "not a regular file");
    return {};
}

const TFileFormatInfo* FrameFormatOf(const TFileFormat& format) {
    // The result is never null: when neither entry can be read, the media row is returned and the
    // video backend gets to probe the file.
    if (format.KindEntry && format.KindEntry->Readable()) return format.KindEntry;
    if (format.ExtensionEntry && format.ExtensionEntry->Readable()) return format.ExtensionEntry;
    return &MediaFormat();
}

std::unique_ptr<TFrameSource> MakeFrameSource(const TFileFormatInfo& row) {
    // Single pictures and pages share the reader source; in Open, MultiFrame alone decides whether
    // the reader's image count is used.
    switch (row.Layout) {
        case TFrameLayout::Animation: return std::make_unique<TAnimationSource>(row);
        case TFrameLayout::Video: return std::make_unique<TVideoSource>(row);
        case TFrameLayout::Single:
        case TFrameLayout::Pages: break;
    }
    return std::make_unique<TReaderSource>(row);
}

TOpenedFrames OpenFrames(const std::filesystem::path& fileName, const std::atomic<bool>* cancel) {
    TOpenedFrames opened;
    // Checked before the format is resolved, so a missing path or a folder is reported as such
    // rather than as an unknown format.
    opened.Status = CheckReadableFile(fileName);
    if (!opened.Status.Ok()) return opened;
    opened.Format = FrameFormatOf(ResolveFileFormat(fileName));
    opened.Status = CheckFileForFormat(fileName, *opened.Format);
    if (!opened.Status.Ok()) return opened;
    opened.Source = MakeFrameSource(*opened.Format);
    // The flag is handed over before Open, so a long video open can be stopped.
    opened.Source->SetCancel(cancel);
    try {
        opened.Status = opened.Source->Open(fileName, opened.Header);
    } catch (const std::bad_alloc&) {
        opened.Status = ReadFailure(TReadError::TooLarge, "out of memory");
    } catch (const std::exception& e) {
        opened.Status = ReadFailure(TReadError::CannotOpen, e.what());
    }
    // Source stays set even when Open failed; callers go by Status first.
    return opened;
}

}  // namespace loopsmith
