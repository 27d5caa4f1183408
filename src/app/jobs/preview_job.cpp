#include "app/jobs/preview_job.h"

#include <utility>

#include "render/frame_render.h"
#include "render/image_view.h"

namespace loopsmith {

TPreviewJob::TPreviewJob(std::filesystem::path fileName, int32_t frameIndex, uint64_t generation, QObject* parent)
    : QObject(parent), m_fileName(std::move(fileName)), m_frameIndex(frameIndex), m_generation(generation) {}

TPreviewJob::~TPreviewJob() { m_runner.Stop(); }

void TPreviewJob::Start() {
    if (m_runner.Started()) return;
    if (!m_runner.Start([this] { run(); })) PostToOwner(this, [this] { emit Finished(); });
}

void TPreviewJob::run() {
    try {
        // The view (and any video it opened) is gone before the result is
        // posted, so the window's join of this thread never waits on it.
        TImageView view;
        view.SetCancelFlag(m_runner.CancelFlag());
        view.Proc().AutoSnapshot = false;
        const TLoadResult load = LoadSourceFrame(view, m_fileName, m_frameIndex);
        m_ok = load.Ok;
        m_status = load.Status;
        if (m_ok) {
            m_frame = std::move(view.Bitmap());
            m_params = view.Params();
        }
    } catch (const std::exception& e) {
        // A file gone since it was added, or no memory for its frame.
        m_ok = false;
        m_status = ReadFailure(TReadError::TooLarge, e.what());
        m_frame = TRaster();
    }
    PostToOwner(this, [this] { emit Finished(); });
}

}  // namespace loopsmith
