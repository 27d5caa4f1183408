#include "frames/file_info.h"

#include <exception>

#include "frames/frame_source.h"

namespace loopsmith {

namespace {

constexpr int32_t kMsPerGifDelayUnit = 10;

void describe(const std::filesystem::path& fileName, int32_t frameIndex, TFileFrameInfo& out,
              const std::atomic<bool>* cancel) {
    out.ContentKind = DetectFileKind(fileName, /*checkExtension=*/false);
    TOpenedFrames opened = OpenFrames(fileName, cancel);
    out.Status = opened.Status;
    if (!out.Status.Ok()) return;
    const TFileFormatInfo& row = *opened.Format;
    // A file of one picture describes that picture whatever frame is asked.
    const int32_t n = row.MultiFrame() ? frameIndex : 0;
    TIOParams& params = out.Params;
    params.ClearInfo();
    params.FileName = fileName.string();
    out.Status = opened.Source->ReadParams(n, params);
    // A reader asked for a frame past the last one may answer without a
    // size rather than fail; there is no picture to describe then.
    if (out.Status.Ok() && (params.ImageWidth <= 0 || params.ImageHeight <= 0))
        out.Status = ReadFailure(TReadError::NoFrame);
    if (!out.Status.Ok()) return;
    out.HasImage = true;
    out.FrameCount = opened.Header.FrameCount;
    out.IsVideo = row.Layout == TFrameLayout::Video;
    if (out.IsVideo) out.DelayMs = opened.Header.DelayMs;
    else if (row.Layout == TFrameLayout::Animation) out.DelayMs = params.GifDelay * kMsPerGifDelayUnit;
}

}  // namespace

TFileFrameInfo ReadFileFrameInfo(const std::filesystem::path& fileName, int32_t frameIndex,
                                 const std::atomic<bool>* cancel) {
    TFileFrameInfo out;
    try {
        describe(fileName, frameIndex, out, cancel);
    } catch (const std::exception& e) {
        // Out of memory or a file that vanished half-way: what was found so
        // far stands, without a picture to describe.
        out.HasImage = out.IsVideo = false;
        out.DelayMs.reset();
        out.Status = ReadFailure(TReadError::CannotOpen, e.what());
    }
    return out;
}

}  // namespace loopsmith
