#pragma once
// A single-image view without a window: its image and parameter set (its
// TImageIO), its processing object and its background colour. The preview,
// the work view and playback are this object shown by a widget.
// Thread-safe: distinct views may work on different threads at once; one view serves one thread at a time.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "imaging/image_proc.h"
#include "imaging/raster.h"
#include "imaging/file_kind.h"
#include "frames/image_io.h"
#include "video/video_source.h"

namespace loopsmith {

class TImageView {
public:
    TImageView();
    ~TImageView();
    TImageView(const TImageView&) = delete;
    TImageView& operator=(const TImageView&) = delete;

    TImageIO& IO() { return m_io; }
    TRaster& Bitmap() { return m_io.Bitmap(); }
    TIOParams& Params() { return m_io.Params(); }
    TImageProc& Proc() { return *m_proc; }

    TRGB Background() const { return m_background; }
    void SetBackground(TRGB colour);

    // The video left open on the view by the last video frame it read; the
    // next video opened on the view replaces it.
    TVideoFrameSource* OpenVideo(const std::filesystem::path& fileName, const TVideoSourceFactory& factory,
                                 TVideoStreamInfo& info);
    void CloseVideo();
    // Why the last OpenVideo gave no video; Ok when it gave one.
    const TReadStatus& VideoStatus() const { return m_videoStatus; }
    // The cancel flag every video the view opens from now on is given (see
    // TVideoFrameSource::SetCancelFlag); it must outlive the view's video.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }

    // DetectFileKind with extension checking off, remembered for the last
    // file asked about while its size and modification time stay the same:
    // consecutive entries of one file (export, playback) detect it once.
    TFileKind DetectKind(const std::filesystem::path& fileName);

private:
    TImageIO m_io;
    std::unique_ptr<TImageProc> m_proc;
    TRGB m_background = MakeRGB(255, 255, 255);
    std::unique_ptr<TVideoFrameSource> m_video;
    const std::atomic<bool>* m_cancel = nullptr;
    std::filesystem::path m_videoName;
    TVideoStreamInfo m_videoInfo;
    TReadStatus m_videoStatus;
    struct TKnownKind {
        std::filesystem::path name;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        TFileKind kind = fkUnknown;
    };
    std::optional<TKnownKind> m_knownKind;
};

}  // namespace loopsmith
