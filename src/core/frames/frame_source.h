#pragma once
// A file's frames, as its format's row lays them out: open it, read the
// header, read frame n. Every step says why it failed. The loaders, the
// frame count, the file description and the CLI all read through here, so
// a format is added by its row alone.
// Thread-safe: distinct sources may read on different threads at once; one source serves one thread at a time.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "formats/detect.h"
#include "formats/format_registry.h"
#include "imaging/io_params.h"
#include "imaging/raster.h"
#include "imaging/read_status.h"

namespace loopsmith {

struct TFrameHeader {
    int32_t FrameCount = 0;
    int32_t Width = 0, Height = 0;  // of frame 0
    // Frame 0's delay where the format keeps one (GIF, video); 0 otherwise.
    int32_t DelayMs = 0;
    // Video: frame n starts at n * FrameTimeNum / FrameTimeDen seconds;
    // FrameTimeNum is 0 for other layouts.
    int64_t FrameTimeNum = 0;
    int64_t FrameTimeDen = 1;
};

class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    // Opens the file and reads its header. Call once, before ReadFrame.
    virtual TReadStatus Open(const std::filesystem::path& fileName, TFrameHeader& header) = 0;
    // Frame n (0 .. FrameCount - 1) with the parameters that describe it.
    // `params` comes in with the caller's values; the read fills its own.
    virtual TReadStatus ReadFrame(int32_t n, TRaster& frame, TIOParams& params) = 0;
    // The parameters of frame n without its pixels, where the format can
    // tell them apart; the default reads the frame.
    virtual TReadStatus ReadParams(int32_t n, TIOParams& params);
    // Set before Open: a raised flag stops the open or read in progress.
    void SetCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }

protected:
    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }
    const std::atomic<bool>* cancelFlag() const { return m_cancel; }

private:
    const std::atomic<bool>* m_cancel = nullptr;
};

// The row that reads the file: the one its content names, else the one its
// extension names, else the video row (FFmpeg probes whatever is left).
const TFileFormatInfo* FrameFormatOf(const TFileFormat& format);

// Checks that the name is a file there is something to read in: it exists,
// is no folder, and a regular file is not empty.
TReadStatus CheckReadableFile(const std::filesystem::path& fileName);
// The same, and only the video row takes a pipe or a device.
TReadStatus CheckFileForFormat(const std::filesystem::path& fileName, const TFileFormatInfo& row);

// The source for the row's layout; never null.
std::unique_ptr<TFrameSource> MakeFrameSource(const TFileFormatInfo& row);

// Resolves the file's row, checks the file and opens a source on it.
struct TOpenedFrames {
    const TFileFormatInfo* Format = nullptr;
    std::unique_ptr<TFrameSource> Source;
    TFrameHeader Header;
    TReadStatus Status;
};
TOpenedFrames OpenFrames(const std::filesystem::path& fileName, const std::atomic<bool>* cancel = nullptr);

}  // namespace loopsmith
