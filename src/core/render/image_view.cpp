/*
 * Holds one image together with its IO object, a processing object bound to that image's bitmap,
 * and a background colour kept in step in both places. Between calls it keeps one open video
 * decoder, keyed by file name, and the last file kind it detected, keyed by name, size and
 * modification time. Consecutive frames of one file therefore skip reopening and redetection.
 */
#include "render/image_view.h"

#include "formats/detect.h"

namespace loopsmith {

// m_io is declared before m_proc, so its bitmap exists when the processor is given a pointer to
// it.
TImageView::TImageView() : m_proc(std::make_unique<TImageProc>(&m_io.Bitmap())) { m_proc->Background = m_background; }

TImageView::~TImageView() = default;

void TImageView::SetBackground(TRGB colour) {
    // Both copies change together because the processor reads its own Background, not the view's.
    m_background = colour;
    m_proc->Background = colour;
}

TVideoFrameSource* TImageView::OpenVideo(const std::filesystem::path& fileName, const TVideoSourceFactory& factory,
                                         TVideoStreamInfo& info) {
    // Consecutive frames of one video come from the decoder already open.
    if (m_video && m_videoName == fileName) {
        // Reuse is keyed only by the file name, and the info stored at open time is handed back.
        info = m_videoInfo;
        return m_video.get();
    }
    // The earlier video is closed before the new one is tried, so it is gone even if this open
    // fails.
    CloseVideo();
    m_videoStatus = {};
    std::unique_ptr<TVideoFrameSource> video = factory ? factory() : nullptr;
    if (!video) return nullptr;
    // Rendering goes on to the next frame (export, playback): decode it
    // while this one is processed.
    video->SetReadAhead(true);
    // The flag is handed over only at open time, so a later SetCancelFlag does not reach a video
    // that is already open.
    video->SetCancelFlag(m_cancel);
    if (video->Open(fileName, info) != TVideoOpenResult::Opened) {
        // On a failed open the source is dropped, and only its status is kept for VideoStatus.
        m_videoStatus = video->Status();
        return nullptr;
    }
    m_video = std::move(video);
    m_videoName = fileName;
    m_videoInfo = info;
    return m_video.get();
}

void TImageView::CloseVideo() {
    m_video.reset();
    m_videoName.clear();
    m_videoInfo = {};
}

TFileKind TImageView::DetectKind(const std::filesystem::path& fileName) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    const std::filesystem::file_time_type modified = error ? std::filesystem::file_time_type{}
                                                           : std::filesystem::last_write_time(fileName, error);
    // When the size or the time cannot be read, the remembered kind is dropped and detection runs
    // without caching.
    if (error) {
        m_knownKind.reset();
        return DetectFileKind(fileName, /*checkExtension=*/false);
    }
    if (m_knownKind && m_knownKind->name == fileName && m_knownKind->size == size && m_knownKind->modified == modified)
        return m_knownKind->kind;
    const TFileKind kind = DetectFileKind(fileName, /*checkExtension=*/false);
    m_knownKind = TKnownKind{fileName, size, modified, kind};
    return kind;
}

}  // namespace loopsmith
