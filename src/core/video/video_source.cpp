/*
 * Hands out the process-wide FFmpeg backend factories, each built once as a function-local static
 * on first call. The accurate variants wrap the same makers so that every source they make is
 * switched to the accurate conversion before the caller gets it. VideoFrameCount opens a file
 * through the default media factory only to read its stream info.
 */
#include "video/video_source.h"

#include "video/video_ffmpeg.h"

namespace loopsmith {

bool ChannelsOfVideoBitCount(int32_t bitCount, int32_t& channelBits, int32_t& channelCount) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8: channelBits = bitCount; channelCount = 1; return true;
        case 15: channelBits = 5; channelCount = 3; return true;
        case 16:
        case 24:
        case 32: channelBits = 8; channelCount = 3; return true;
        default: return false;
    }
}

const TVideoSourceFactory& DefaultAviFrameSource() {
    static const TVideoSourceFactory factory = MakeFfmpegAviSource;
    return factory;
}

const TVideoSourceFactory& DefaultMediaFrameSource() {
    static const TVideoSourceFactory factory = MakeFfmpegMediaSource;
    return factory;
}

namespace {
// `make` is copied into the lambda. A null source from it passes through unchanged, so an accurate
// factory fails exactly where its default does.
TVideoSourceFactory accurate(TVideoSourceFactory make) {
    return [make] {
        std::unique_ptr<TVideoFrameSource> source = make();
        if (source) source->SetConversion(TVideoConversion::Accurate);
        return source;
    };
}
}  // namespace

const TVideoSourceFactory& AccurateAviFrameSource() {
    static const TVideoSourceFactory factory = accurate(MakeFfmpegAviSource);
    return factory;
}

const TVideoSourceFactory& AccurateMediaFrameSource() {
    static const TVideoSourceFactory factory = accurate(MakeFfmpegMediaSource);
    return factory;
}

int32_t VideoFrameCount(const std::filesystem::path& fileName) {
    const TVideoSourceFactory& factory = DefaultMediaFrameSource();
    std::unique_ptr<TVideoFrameSource> source = factory ? factory() : nullptr;
    TVideoStreamInfo info;
    // A missing source, CannotOpen and NoVideo all give 0, so a caller cannot tell an unreadable
    // file from one without video.
    if (!source || source->Open(fileName, info) != TVideoOpenResult::Opened) return 0;
    return info.FrameCount;
}

}  // namespace loopsmith
