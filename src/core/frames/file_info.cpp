#include "frames/file_info.h"

#include <exception>
#include <memory>

#include "formats/detect.h"
#include "formats/format_registry.h"
#include "frames/frame_count.h"
#include "frames/image_io.h"
#include "video/video_source.h"

namespace loopsmith {

namespace {

constexpr int32_t kMsPerGifDelayUnit = 10;

bool selectsFrameByIndex(TFileKind kind) {
    return kind == fkTIFF || kind == fkGIF || kind == fkICO || kind == fkDCX;
}

// FileFrameCount asks the media source about these names, which is what
// describing the video has just done.
bool countedByMediaSource(const std::filesystem::path& fileName) {
    const TFileFormatInfo* format = FindFormatByExtension(FileNameExtension(fileName));
    return !format || format->Kind == fkAVI;
}

// The stream's numbers and its first picture, whose size is the video's.
bool openVideo(const TVideoSourceFactory& factory, const std::filesystem::path& fileName, TVideoStreamInfo& info,
               TRaster& first, const std::atomic<bool>* cancel) {
    std::unique_ptr<TVideoFrameSource> source = factory ? factory() : nullptr;
    if (!source) return false;
    source->SetCancelFlag(cancel);
    if (source->Open(fileName, info) != TVideoOpenResult::Opened || info.FrameCount <= 0) return false;
    return source->ReadFrame(0, first) && !first.IsEmpty();
}

bool describeVideo(const std::filesystem::path& fileName, TFileFrameInfo& out, const std::atomic<bool>* cancel) {
    TVideoStreamInfo info;
    TRaster first;
    const bool avi = out.ContentKind == fkAVI && openVideo(DefaultAviFrameSource(), fileName, info, first, cancel);
    // An AVI whose video the AVI backend cannot deliver may still play as
    // media, as it does when it is added.
    if (!avi && !openVideo(DefaultMediaFrameSource(), fileName, info, first, cancel)) return false;
    TIOParams& params = out.Params;
    // The registry has no AVI entry, so the parameters-only read, which
    // checks the extension, never names the kind.
    if (out.ContentKind == fkAVI) params.FileKind = fkAVI;
    params.ImageWidth = params.OriginalWidth = first.Width();
    params.ImageHeight = params.OriginalHeight = first.Height();
    ChannelsOfVideoBitCount(info.BitCount, params.ChannelBits, params.ChannelCount);
    if (avi) {
        params.AVIFrameCount = info.FrameCount;
        params.AVIFrameDelay = info.DelayMs;
    }
    out.HasImage = out.IsVideo = true;
    out.DelayMs = info.DelayMs;
    out.FrameCount = !avi && countedByMediaSource(fileName) ? info.FrameCount : FileFrameCount(fileName);
    return true;
}

void describe(const std::filesystem::path& fileName, int32_t frameIndex, TFileFrameInfo& out,
              const std::atomic<bool>* cancel) {
    TImageIO io;
    TIOParams& params = io.Params();
    params.ClearInfo();
    out.ContentKind = DetectFileKind(fileName, /*checkExtension=*/false);
    if (selectsFrameByIndex(out.ContentKind)) params.SetImageIndex(frameIndex);
    io.ParamsFromFile(fileName);
    out.Params = params;
    // A name whose extension alone gives the kind (WBMP) is no video.
    const bool maybeVideo =
        out.ContentKind == fkAVI || (out.ContentKind == fkUnknown && params.FileKind == fkUnknown);
    if (maybeVideo && describeVideo(fileName, out, cancel)) return;
    // A reader asked for a frame past the last one may answer without a
    // size rather than fail; there is no picture to describe then.
    const bool noSuchFrame =
        selectsFrameByIndex(out.ContentKind) && (params.ImageWidth <= 0 || params.ImageHeight <= 0);
    out.HasImage = params.FileKind != fkUnknown && !noSuchFrame;
    if (!out.HasImage) return;
    out.FrameCount = FileFrameCount(fileName);
    if (out.ContentKind == fkGIF) out.DelayMs = params.GifDelay * kMsPerGifDelayUnit;
    else if (out.ContentKind == fkAVI) out.DelayMs = params.AVIFrameDelay;
}

}  // namespace

TFileFrameInfo ReadFileFrameInfo(const std::filesystem::path& fileName, int32_t frameIndex,
                                 const std::atomic<bool>* cancel) {
    TFileFrameInfo out;
    try {
        describe(fileName, frameIndex, out, cancel);
    } catch (const std::exception&) {
        // Out of memory or a file that vanished half-way: what was found so
        // far stands, without a picture to describe.
        out.HasImage = out.IsVideo = false;
    }
    return out;
}

}  // namespace loopsmith
