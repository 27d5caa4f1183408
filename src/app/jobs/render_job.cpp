#include "app/jobs/render_job.h"

#include <exception>

#include "app/widgets/playback_view.h"
#include "app/widgets/raster_qimage.h"
#include "edit/frame_timing.h"
#include "render/frame_render.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// The entry brought to the output size the way the export brings it; the
// reason when it cannot be read.
TReadStatus renderEntry(const TFrameListEntry& entry, const TExportSettings& s, TImageView& view,
                        std::optional<int32_t>& sourceDelayCs) {
    view.Params().ClearInfo();
    try {
        const TLoadResult load = LoadSourceFrame(view, entry.FullPath, entry.Rec.FrameIndex);
        if (!load.Ok) return load.Status;
        sourceDelayCs = load.SourceDelayCs;
        if (s.Crop) ApplyCrop(view, *s.Crop);
        ApplySizeMode(view, s.Width, s.Height, s.SizeMode, s.RemoveAlpha, false);
    } catch (const EFileError& e) {
        return ReadFailure(TReadError::CannotOpen, e.what());
    } catch (const std::exception& e) {
        return ReadFailure(TReadError::TooLarge, e.what());
    }
    return {};
}

}  // namespace

int PlaybackDelayMs(const TFrameEntryRec& rec, std::optional<int32_t> readSourceDelayCs, int32_t settingMs,
                    int32_t k) {
    TFrameEntryRec known = rec;
    if (!known.SourceDelayMs && readSourceDelayCs) known.SourceDelayMs = *readSourceDelayCs * 10;
    return DelayToCentiseconds(EntryDelayMs(known, settingMs, k)) * 10;
}

TRenderJob::TRenderJob(std::vector<TFrameListEntry> checkedEntries, TExportSettings settings, QObject* parent)
    : QObject(parent), m_entries(std::move(checkedEntries)), m_settings(std::move(settings)) {}

TRenderJob::~TRenderJob() {
    Cancel();
    m_runner.Stop();
}

void TRenderJob::Start() {
    if (m_runner.Started()) return;
    if (!m_runner.Start([this] { run(); })) PostToOwner(this, [this] { emit Finished(false, 0); });
}

void TRenderJob::Cancel() {
    {
        // Under the lock, so a worker about to wait for room cannot miss it.
        std::lock_guard lock(m_mutex);
        m_runner.Cancel();
    }
    m_roomChanged.notify_all();
}

void TRenderJob::SetPlayHead(int k) {
    {
        std::lock_guard lock(m_mutex);
        m_head = k;
    }
    m_roomChanged.notify_all();
}

int TRenderJob::HeldFrames() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_held.size());
}

int64_t TRenderJob::HeldBytes() const {
    std::lock_guard lock(m_mutex);
    return m_heldBytes;
}

int TRenderJob::PeakHeldFrames() const {
    std::lock_guard lock(m_mutex);
    return m_peakFrames;
}

int64_t TRenderJob::PeakHeldBytes() const {
    std::lock_guard lock(m_mutex);
    return m_peakBytes;
}

int TRenderJob::RenderCount() const {
    std::lock_guard lock(m_mutex);
    return m_renders;
}

int TRenderJob::Failures() const {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

int TRenderJob::FirstFailure() const {
    std::lock_guard lock(m_mutex);
    return m_firstFailure;
}

TReadStatus TRenderJob::FirstReason() const {
    std::lock_guard lock(m_mutex);
    return m_firstReason;
}

void TRenderJob::failed(TReadStatus status, int k) {
    std::lock_guard lock(m_mutex);
    if (m_failures++ == 0) {
        m_firstReason = std::move(status);
        m_firstFailure = k;
    }
}

bool TRenderJob::isHeld(int k) const {
    std::lock_guard lock(m_mutex);
    for (const THeld& held : m_held)
        if (held.K == k) return true;
    return false;
}

bool TRenderJob::admit(int k, int64_t bytes) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_runner.Cancelled()) return false;
        const bool fits = m_held.size() < 2 || (static_cast<int64_t>(m_held.size()) < m_limits.Frames &&
                                                m_heldBytes + bytes <= m_limits.Bytes);
        if (fits) break;
        // A frame before the one on screen is due again only after a whole
        // loop, later than any frame ahead.
        if (m_head >= 0 && m_held.front().K != m_head) {
            const int dropped = m_held.front().K;
            m_heldBytes -= m_held.front().Bytes;
            m_held.pop_front();
            PostToOwner(this, [this, dropped] { emit FrameDropped(dropped); });
            continue;
        }
        m_roomChanged.wait(lock);
    }
    m_held.push_back(THeld{k, bytes});
    m_heldBytes += bytes;
    m_peakFrames = std::max(m_peakFrames, static_cast<int>(m_held.size()));
    m_peakBytes = std::max(m_peakBytes, m_heldBytes);
    return true;
}

QImage TRenderJob::toShown(const TRaster& bitmap) const {
    QImage image = ToQImage(bitmap);
    return m_fitInto.isEmpty() ? image : ReducedForPlayback(image, m_fitInto);
}

// Entries are rendered in list order, round and round, as far ahead of the
// play head as the limits allow. The first pass numbers the frames as the
// export would write them; once every frame is held, nothing is left to do.
void TRenderJob::run() {
    const int total = static_cast<int>(m_entries.size());
    // The frame number entry k is saved as; -1 for an entry left out.
    std::vector<int> frameNumber(static_cast<size_t>(total), -1);
    int playable = 0;
    bool firstPass = true;
    try {
        TImageView view;
        view.SetCancelFlag(m_runner.CancelFlag());
        // Nothing is ever restored from a snapshot here.
        view.Proc().AutoSnapshot = false;
        for (int k = 0; total > 0 && !m_runner.Cancelled(); ++k) {
            if (k == total) {
                if (firstPass) {
                    firstPass = false;
                    const int failures = Failures();
                    PostToOwner(this, [this, total, failures] {
                        emit Progress(total, total);
                        emit AllTried(failures);
                    });
                }
                if (playable == 0) break;
                k = 0;
            }
            const size_t at = static_cast<size_t>(k);
            if (firstPass) {
                PostToOwner(this, [this, k, total] { emit Progress(k, total); });
            } else if (frameNumber[at] < 0) {
                continue;
            } else if (isHeld(k)) {
                break;
            }
            std::optional<int32_t> sourceDelayCs;
            TReadStatus status = renderEntry(m_entries[at], m_settings, view, sourceDelayCs);
            {
                std::lock_guard lock(m_mutex);
                ++m_renders;
            }
            if (!status.Ok()) {
                // An entry whose file went away after the first pass is left
                // out from then on.
                if (frameNumber[at] >= 0) --playable;
                frameNumber[at] = -1;
                failed(std::move(status), k);
                PostToOwner(this, [this, k] { emit FrameFailed(k); });
                continue;
            }
            if (firstPass) frameNumber[at] = playable++;
            const int delayMs = PlaybackDelayMs(m_entries[at].Rec, sourceDelayCs, m_settings.DelayMs, frameNumber[at]);
            QImage image = toShown(view.Bitmap());
            if (!admit(k, image.sizeInBytes())) break;
            PostToOwner(this, [this, k, image = std::move(image), delayMs] { emit FrameRendered(k, image, delayMs); });
        }
    } catch (const std::exception& e) {
        // Out of memory for a view or an image: what was sent stays sent.
        failed(ReadFailure(TReadError::TooLarge, e.what()), -1);
    }
    const bool cancelled = m_runner.Cancelled();
    const int failures = Failures();
    PostToOwner(this, [this, cancelled, failures] { emit Finished(cancelled, failures); });
}

}  // namespace loopsmith
