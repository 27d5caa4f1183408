#pragma once
// The place where a video backend plugs in: one open video file walked
// frame by frame, and the process-wide backends.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "imaging/raster.h"
#include "imaging/read_status.h"

namespace loopsmith {

// What a video backend reports about the first video stream of a file.
struct TVideoStreamInfo {
    int32_t FrameCount = 0;
    int32_t DelayMs = 0;   // per frame, truncated
    int32_t BitCount = 24;  // of the source frames: 1, 4, 8, 15, 16, 24 or 32
    // The exact time from one frame to the next, in seconds, as
    // FrameTimeNum / FrameTimeDen (AVI: scale / rate; other media: the seek
    // step in 100-ns units over 10^7); frame n starts at n times it. A
    // backend that cannot tell leaves FrameTimeNum 0.
    int64_t FrameTimeNum = 0;
    int64_t FrameTimeDen = 1;
};

// ChannelBits and ChannelCount of a video frame by its bit count; false
// (both left alone) for a bit count outside the table.
bool ChannelsOfVideoBitCount(int32_t bitCount, int32_t& channelBits, int32_t& channelCount);

// How a YUV frame's colours reach the RGB picture.
enum class TVideoConversion {
    Fast,      // each chroma sample covers its block of pixels: for thumbnails
    Accurate,  // chroma interpolated from where the stream sites it: for pictures shown or saved
};

enum class TVideoOpenResult {
    Opened,
    CannotOpen,  // the file cannot be read at all
    NoVideo,     // readable, but no video stream the backend can deliver
};

// One open video file and its frames by number. A backend (FFmpeg) plugs
// in through a factory.
// Thread-safe: distinct sources may read on different threads at once; one source serves one thread at a time.
class TVideoFrameSource {
public:
    virtual ~TVideoFrameSource() = default;
    virtual TVideoOpenResult Open(const std::filesystem::path& fileName, TVideoStreamInfo& info) = 0;
    // Frame n as px24RGB (px1g for 1-bit video), for any n; cheapest in
    // increasing order. Asking for the same n again gives the same picture.
    // False when the frame cannot be delivered. `frame` is reused when it
    // already has the frame's size and layout.
    virtual bool ReadFrame(int32_t n, TRaster& frame) = 0;
    // When on, a backend may decode frame n + 1 in the background after
    // delivering frame n; the pictures delivered stay the same. Off by
    // default, so that a plain walk stays on the caller's thread. Set it
    // before Open: the decoder is set up for it there.
    virtual void SetReadAhead(bool /*on*/) {}
    // Fast until set; applies from the next frame delivered.
    virtual void SetConversion(TVideoConversion /*conversion*/) {}
    // The caller's cancel flag (null: none), read while opening and
    // decoding: once it is set, the open or the frame request in progress
    // gives up within a fraction of a second, even while the file delivers
    // no data, and fails with TReadError::Cancelled. Set it before Open; it
    // must outlive the source.
    virtual void SetCancelFlag(const std::atomic<bool>* /*cancel*/) {}
    // Why the last Open or ReadFrame failed; Ok after one that succeeded.
    virtual TReadStatus Status() const { return {}; }
};

using TVideoSourceFactory = std::function<std::unique_ptr<TVideoFrameSource>()>;

// The built-in backends for AVI files and for other media (FFmpeg). Fixed:
// a loader that wants another backend takes it as its own (TMultiImageIO's
// AviFrameSource, MediaFrameSource).
const TVideoSourceFactory& DefaultAviFrameSource();
const TVideoSourceFactory& DefaultMediaFrameSource();
// The same backends with the accurate conversion, for frames that are
// rendered; the defaults keep the fast one for the strip's thumbnails.
const TVideoSourceFactory& AccurateAviFrameSource();
const TVideoSourceFactory& AccurateMediaFrameSource();

// Frames of a video file through the media backend; 0 when there is none
// or the file has no video it can deliver. Thread-safe.
int32_t VideoFrameCount(const std::filesystem::path& fileName);

}  // namespace loopsmith
