// The video paths of the multi-frame loader: AVI files through the AVI
// backend, everything no other path claims through the media backend.

#include "frames/frame_caption.h"
#include "frames/multi_image_io.h"

#include "video/video_range.h"

namespace loopsmith {

namespace {

constexpr int32_t kVideoDpi = 300;
constexpr int32_t kMsPerGifDelayUnit = 10;
// What the media backend hands over.
constexpr int32_t kMediaBitCount = 24;

// AVI frames are announced at their own size; media frames at the strip's
// thumbnail size unless the strip keeps full pictures.
void reserveVideoStorage(TThumbStrip& view, const TVideoStreamInfo& info, const TRaster& frame, bool avi,
                         int32_t entries) {
    const int32_t count = entries - 1;
    if (avi) return view.ReserveStorage(count, frame.Width(), frame.Height(), info.BitCount);
    const bool fullPictures = frame.Width() <= view.ThumbWidth() && frame.Height() <= view.ThumbHeight();
    if (fullPictures) view.ReserveStorage(count, frame.Width(), frame.Height(), kMediaBitCount);
    else view.ReserveStorage(count, view.ThumbWidth(), view.ThumbHeight(), kMediaBitCount);
}

// A file that no video backend can open is, as far as the program knows,
// in no format it reads.
TReadStatus openFailure(const TVideoFrameSource& source, const std::string& what,
                        TReadError error = TReadError::UnknownFormat) {
    return FailureIn(source.Status(), error, what);
}

}  // namespace

void TMultiImageIO::LoadAVIFrames(const std::filesystem::path& fileName) {
    bool handOver = false;
    runPath([&](TThumbStrip& view) {
        std::unique_ptr<TVideoFrameSource> source = AviFrameSource ? AviFrameSource() : nullptr;
        TVideoStreamInfo info;
        const TVideoOpenResult opened = source ? source->Open(fileName, info) : TVideoOpenResult::NoVideo;
        if (opened == TVideoOpenResult::NoVideo) {
            handOver = true;
            return false;
        }
        if (opened == TVideoOpenResult::CannotOpen) fail(openFailure(*source, "cannot be read as video"));
        else loadVideoFrames(view, *source, info, utf8Name(fileName), fkAVI);
        return true;
    });
    // Without a usable video stream the file may still be media the other
    // backend can play.
    if (handOver) LoadMediaFrames(fileName);
}

void TMultiImageIO::LoadMediaFrames(const std::filesystem::path& fileName) {
    runPath([&](TThumbStrip& view) {
        std::unique_ptr<TVideoFrameSource> source = MediaFrameSource ? MediaFrameSource() : nullptr;
        TVideoStreamInfo info;
        const TVideoOpenResult opened = source ? source->Open(fileName, info) : TVideoOpenResult::NoVideo;
        if (!source) fail(ReadFailure(TReadError::Unsupported, "no video backend"));
        else if (opened == TVideoOpenResult::CannotOpen) fail(openFailure(*source, "cannot be read as video"));
        else if (opened == TVideoOpenResult::NoVideo || info.FrameCount <= 0)
            fail(openFailure(*source, "no video stream that can be decoded", TReadError::Unsupported));
        else loadVideoFrames(view, *source, info, utf8Name(fileName), fkUnknown);
        return true;
    });
}

void TMultiImageIO::loadVideoFrames(TThumbStrip& view, TVideoFrameSource& source, const TVideoStreamInfo& info,
                                    const std::string& fileName, TFileKind kind) {
    if (info.FrameCount <= 0) return;
    // Entry n shows video frame picked[n] for its delay; the whole clip
    // needs no list, and its entries keep the clip's delay.
    std::vector<TPickedFrame> picked;
    if (!VideoRange.IsWhole()) {
        picked = PickVideoFrames(info.FrameCount, info.FrameTimeNum, info.FrameTimeDen, VideoRange);
        if (picked.empty()) {
            fail(ReadFailure(TReadError::NoFrame, "the range holds no frame of this video"));
            return;
        }
    }
    const auto frameOf = [&](int32_t n) { return picked.empty() ? n : picked[static_cast<size_t>(n)].Frame; };
    const int32_t count = picked.empty() ? info.FrameCount : static_cast<int32_t>(picked.size());
    // One buffer for the whole walk; the strip keeps its own reduced copy.
    TRaster frame;
    const auto read = [&](int32_t n, TIOParams& params) {
        const int32_t f = frameOf(n);
        if (!source.ReadFrame(f, frame) || frame.IsEmpty()) {
            fail(openFailure(source, "frame " + std::to_string(f) + " cannot be decoded", TReadError::Truncated));
            return TFrameStep{};
        }
        // Media entries are described like AVI ones rather than keep the
        // values of the neighbouring entry's file.
        params.GifDelay = info.DelayMs / kMsPerGifDelayUnit;
        ChannelsOfVideoBitCount(info.BitCount, params.ChannelBits, params.ChannelCount);
        params.DotsPerInchX = kVideoDpi;
        params.DotsPerInchY = kVideoDpi;
        params.ImageWidth = frame.Width();
        params.ImageHeight = frame.Height();
        const int32_t delayMs = picked.empty() ? info.DelayMs : picked[static_cast<size_t>(n)].DelayMs;
        return TFrameStep{&frame, count, delayMs, VideoFrameCaption(fileName, frameOf(n), info)};
    };
    // Only the entry list's capacity depends on the hint.
    const auto inserted = [&](int32_t p, int32_t n) {
        if (n == 0) reserveVideoStorage(view, info, frame, kind == fkAVI, count);
        // The record reads its video frame again, not the entry's number.
        if (!picked.empty()) EntryParams(p).SetImageIndex(frameOf(n));
    };
    walkFrames(view, fileName, kind, read, inserted);
}

}  // namespace loopsmith
