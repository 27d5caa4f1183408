#pragma once
// Playback frames rendered off the window's thread, exactly as the export
// renders them, a bounded stretch ahead of the frame on screen: the first
// frame can be shown at once and a long list never has to fit in memory.

#include <QImage>
#include <QObject>
#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "app/jobs/job_runner.h"
#include "imaging/raster.h"
#include "imaging/read_status.h"
#include "render/export.h"

namespace loopsmith {

// How much may be held at once: the frame on screen and those rendered
// ahead of it. Two frames (the one on screen and the next) are always
// allowed, whatever their size.
struct TPlaybackCacheLimits {
    int64_t Bytes = int64_t{64} << 20;
    int Frames = 1024;
};

// The delay, in ms, of the entry saved as frame k: its own; else, after the
// first frame, its animation frame's (the one read from the file when the
// list does not know it); else the setting. Rounded to the hundredths the
// file stores, so playback runs at the speed the saved file will.
int PlaybackDelayMs(const TFrameEntryRec& rec, std::optional<int32_t> readSourceDelayCs, int32_t settingMs,
                    int32_t k);

class TRenderJob : public QObject {
    Q_OBJECT
public:
    // `checkedEntries`: the entries to play, in list order.
    TRenderJob(std::vector<TFrameListEntry> checkedEntries, TExportSettings settings, QObject* parent = nullptr);
    ~TRenderJob() override;  // cancels and waits for the worker

    // Before Start: frames larger than `size` are sent reduced to fit it
    // (an empty size sends them as rendered).
    void SetFitInto(QSize size) { m_fitInto = size; }
    void SetCacheLimits(TPlaybackCacheLimits limits) { m_limits = limits; }

    void Start();
    // Stops before the next entry, inside a video's open or frame, or while
    // waiting for room.
    void Cancel();
    // The frame of entry k is on screen: the frames held before it may be
    // dropped to make room. -1 (the start) drops nothing.
    void SetPlayHead(int k);

    // What is held now (frames sent and not dropped) and the most ever held.
    int HeldFrames() const;
    int64_t HeldBytes() const;
    int PeakHeldFrames() const;
    int64_t PeakHeldBytes() const;
    // Renders so far, passes after the first included.
    int RenderCount() const;

signals:  // all delivered on the thread that owns the job
    // k indexes checkedEntries; `delayMs` is the delay the entry is saved with.
    void FrameRendered(int k, QImage image, int delayMs);
    // The frame of entry k is no longer held; it comes again before the
    // play head gets round to it.
    void FrameDropped(int k);
    // Entry k cannot be rendered and is left out.
    void FrameFailed(int k);
    // During the first pass over the entries.
    void Progress(int done, int total);
    // Every entry has been tried once.
    void AllTried(int failures);
    // The worker has ended: cancelled, nothing could be rendered, or every
    // frame is held and nothing is left to render.
    void Finished(bool cancelled, int failures);

public:
    // Failures so far, the first entry that failed (an index into
    // checkedEntries, -1 for a failure outside any entry) and why.
    int Failures() const;
    int FirstFailure() const;
    TReadStatus FirstReason() const;

private:
    struct THeld {
        int K = 0;
        int64_t Bytes = 0;
    };

    void run();
    void failed(TReadStatus status, int k);
    bool isHeld(int k) const;
    // Waits until the frame fits, dropping frames the play head has passed;
    // false when cancelled first.
    bool admit(int k, int64_t bytes);
    QImage toShown(const TRaster& bitmap) const;

    const std::vector<TFrameListEntry> m_entries;
    const TExportSettings m_settings;
    QSize m_fitInto;
    TPlaybackCacheLimits m_limits;

    mutable std::mutex m_mutex;
    std::condition_variable m_roomChanged;
    std::deque<THeld> m_held;  // in the order sent, the oldest first
    int64_t m_heldBytes = 0;
    int m_head = -1;
    int m_peakFrames = 0;
    int64_t m_peakBytes = 0;
    int m_renders = 0;
    int m_failures = 0;
    int m_firstFailure = -1;
    TReadStatus m_firstReason;

    TJobRunner m_runner;
};

}  // namespace loopsmith
