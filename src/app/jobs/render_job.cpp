#include "app/jobs/render_job.h"

#include <exception>

#include "app/widgets/raster_qimage.h"
#include "render/frame_render.h"

namespace loopsmith {

namespace {

// The entry brought to the output size the way the export brings it; the
// reason when it cannot be read.
TReadStatus renderEntry(const TFrameListEntry& entry, const TExportSettings& s, TImageView& view) {
    view.Params().ClearInfo();
    try {
        const TLoadResult load = LoadSourceFrame(view, entry.FullPath, entry.Rec.FrameIndex);
        if (!load.Ok) return load.Status;
        ApplySizeMode(view, s.Width, s.Height, s.SizeMode, s.RemoveAlpha, false);
    } catch (const std::exception& e) {
        return ReadFailure(TReadError::TooLarge, e.what());
    }
    return {};
}

}  // namespace

TRenderJob::TRenderJob(std::vector<TFrameListEntry> checkedEntries, TExportSettings settings, QObject* parent)
    : QObject(parent), m_entries(std::move(checkedEntries)), m_settings(settings) {}

TRenderJob::~TRenderJob() { m_runner.Stop(); }

void TRenderJob::Start() {
    if (m_runner.Started()) return;
    if (!m_runner.Start([this] { run(); })) PostToOwner(this, [this] { emit Finished(false, 0); });
}

void TRenderJob::Cancel() { m_runner.Cancel(); }

void TRenderJob::run() {
    const int total = static_cast<int>(m_entries.size());
    int failures = 0;
    TReadStatus first;
    const auto failed = [&](TReadStatus status, int k) {
        if (failures++ == 0) {
            first = std::move(status);
            m_firstFailure = k;
        }
    };
    try {
        TImageView view;
        view.SetCancelFlag(m_runner.CancelFlag());
        // Nothing is ever restored from a snapshot here.
        view.Proc().AutoSnapshot = false;
        for (int k = 0; k < total && !m_runner.Cancelled(); ++k) {
            PostToOwner(this, [this, k, total] { emit Progress(k, total); });
            if (TReadStatus status = renderEntry(m_entries[static_cast<size_t>(k)], m_settings, view); !status.Ok()) {
                failed(std::move(status), k);
                continue;
            }
            QImage image = ToQImage(view.Bitmap());
            PostToOwner(this, [this, k, image] { emit FrameRendered(k, image); });
        }
    } catch (const std::exception& e) {
        // Out of memory for a view or an image: what was sent stays sent.
        failed(ReadFailure(TReadError::TooLarge, e.what()), -1);
    }
    m_firstReason = first;
    const bool cancelled = m_runner.Cancelled();
    if (!cancelled) PostToOwner(this, [this, total] { emit Progress(total, total); });
    PostToOwner(this, [this, cancelled, failures] { emit Finished(cancelled, failures); });
}

}  // namespace loopsmith
