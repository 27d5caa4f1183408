/*
 * Plays frames held in slots that are Waiting, Ready or Skipped, driven by a single-shot precise
 * timer. SetFrame, DropFrame, SkipFrame and EndFrames change the slots; the timer's timeout calls
 * advance, which moves on from the visible frame. Due times build up in m_dueNs on m_clock from
 * the moment play starts. When the next frame is not Ready, m_waitingFor records it and the timer
 * stays idle until SetFrame, SkipFrame or EndFrames settles that slot and resumes playing.
 */
#include "app/widgets/playback_view.h"

#include <QPainter>
#include <algorithm>

namespace loopsmith {

namespace {

constexpr qint64 kNsPerMs = 1'000'000;
// Further behind than this (the machine stalled, a modal loop ran), the
// schedule restarts from now instead of racing through the missed frames.
constexpr qint64 kResyncNs = 1'000 * kNsPerMs;

}  // namespace

TPlaybackView::TPlaybackView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Single-shot, because scheduleNext restarts it for each frame with that frame's own wait.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TPlaybackView::advance);
}

QImage ReducedForPlayback(const QImage& image, QSize cell) {
    QImage copy = image;
    if (!copy.isNull() && cell.isValid() && !cell.isEmpty() &&
        (copy.width() > cell.width() || copy.height() > cell.height()))
        copy = copy.scaled(cell, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!copy.isNull())
        copy = copy.convertToFormat(copy.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return copy;
}

void TPlaybackView::Clear() {
    SetPlaying(false);
    m_frames.clear();
    m_visible = -1;
    update();
}

void TPlaybackView::SetFrameCount(int count) {
    Clear();
    // A negative count gives no frames; new slots start Waiting with the minimum delay.
    m_frames.resize(static_cast<size_t>(std::max(count, 0)));
}

void TPlaybackView::AppendFrame(const QImage& image, int delayMs) {
    m_frames.emplace_back();
    SetFrame(FrameCount() - 1, image, delayMs);
}

void TPlaybackView::SetFrame(int index, const QImage& image, int delayMs) {
    if (index < 0 || index >= FrameCount()) return;
    TFrame& frame = m_frames[static_cast<size_t>(index)];
    // The cell size at this moment decides the reduction; a later SetCellSize does not rescale
    // frames already held.
    frame.Image = ReducedForPlayback(image, m_cellSize);
    frame.DelayMs = std::max(delayMs, kMinPlaybackDelayMs);
    frame.State = TSlot::Ready;
    // The first frame to arrive after Clear becomes visible, so the view is not blank before
    // playing.
    if (m_visible < 0) {
        m_visible = index;
        update();
    }
    if (m_playing && m_waitingFor == index) {
        m_waitingFor = -1;
        // Late: its time starts now, and the frames after it keep theirs.
        m_dueNs = m_clock.nsecsElapsed();
        showFrame(index);
        scheduleNext();
    }
}

void TPlaybackView::DropFrame(int index) {
    if (index < 0 || index >= FrameCount()) return;
    TFrame& frame = m_frames[static_cast<size_t>(index)];
    frame.Image = QImage();
    // A Skipped frame stays skipped. Only a Ready frame goes back to Waiting, so playing stops and
    // waits at it again when it comes round.
    if (frame.State == TSlot::Ready) frame.State = TSlot::Waiting;
}

void TPlaybackView::SkipFrame(int index) {
    if (index < 0 || index >= FrameCount()) return;
    TFrame& frame = m_frames[static_cast<size_t>(index)];
    frame.Image = QImage();
    frame.State = TSlot::Skipped;
    if (m_playing && m_waitingFor == index) {
        m_waitingFor = -1;
        // The wait ended now, so timing restarts here; moveOn then looks past the skipped frame.
        m_dueNs = m_clock.nsecsElapsed();
        moveOn(index);
    }
}

void TPlaybackView::EndFrames() {
    for (TFrame& frame : m_frames)
        if (frame.State == TSlot::Waiting) frame.State = TSlot::Skipped;
    if (m_playing && m_waitingFor >= 0) {
        const int waited = m_waitingFor;
        m_waitingFor = -1;
        m_dueNs = m_clock.nsecsElapsed();
        // The awaited frame was marked Skipped just above, so moveOn goes on to the next frame
        // still left.
        moveOn(waited);
    }
}

const QImage& TPlaybackView::FrameImage(int index) const {
    static const QImage kNone;
    return index >= 0 && index < FrameCount() ? m_frames[static_cast<size_t>(index)].Image : kNone;
}

int TPlaybackView::FrameDelay(int index) const {
    return index >= 0 && index < FrameCount() ? m_frames[static_cast<size_t>(index)].DelayMs : 0;
}

int TPlaybackView::HeldFrames() const {
    return static_cast<int>(std::count_if(m_frames.begin(), m_frames.end(),
                                          [](const TFrame& frame) { return !frame.Image.isNull(); }));
}

int64_t TPlaybackView::HeldBytes() const {
    int64_t bytes = 0;
    for (const TFrame& frame : m_frames) bytes += frame.Image.sizeInBytes();
    return bytes;
}

void TPlaybackView::SetVisibleFrame(int index) {
    if (m_frames.empty()) return;
    // Example: with 5 frames, index 9 becomes 4 and -2 becomes 0.
    index = std::clamp(index, 0, FrameCount() - 1);
    if (!m_playing) {
        m_visible = index;
        update();
        return;
    }
    // Playing on from the new frame, timed from now.
    m_timer.stop();
    m_waitingFor = -1;
    m_dueNs = m_clock.nsecsElapsed();
    // m_visible is left as it is; playing resumes from the target once SetFrame, SkipFrame or
    // EndFrames settles its slot.
    if (m_frames[static_cast<size_t>(index)].State != TSlot::Ready) {
        m_waitingFor = index;
        return;
    }
    showFrame(index);
    scheduleNext();
}

void TPlaybackView::SetCellSize(int width, int height) {
    m_cellSize = QSize(std::max(width, 0), std::max(height, 0));
    update();
}

void TPlaybackView::SetEnlargeSmall(bool enlarge) {
    m_enlargeSmall = enlarge;
    update();
}

void TPlaybackView::SetPlaying(bool playing) {
    if (!playing) {
        m_timer.stop();
        m_playing = false;
        m_waitingFor = -1;
        return;
    }
    if (m_playing || m_frames.empty()) return;
    const int first = std::clamp(m_visible, 0, FrameCount() - 1);
    // Without a picture for the start frame the call does nothing, and m_playing stays false.
    if (m_frames[static_cast<size_t>(first)].State != TSlot::Ready) return;
    m_playing = true;
    showFrame(first);
    // Times count from the moment the first frame is on screen.
    m_clock.start();
    // Due times count from this zero, so scheduleNext's first step gives the first frame's delay.
    m_dueNs = 0;
    scheduleNext();
}

void TPlaybackView::showFrame(int index) {
    m_visible = index;
    // Painted now rather than at the next paint event, so the frame is on
    // screen when its time has come.
    repaint();
    emit frameShown(index);
}

// Each due time is the previous due time plus the shown frame's delay, so
// late timer events never push the later frames back.
void TPlaybackView::scheduleNext() {
    // Example: with 100 ms frames started at 0, frames are due at 100, 200 and 300 ms; a timeout
    // at 105 ms still schedules the next one 95 ms later.
    m_dueNs += FrameDelay(m_visible) * kNsPerMs;
    const qint64 now = m_clock.nsecsElapsed();
    if (now - m_dueNs > kResyncNs) m_dueNs = now;
    // Rounded up: a timer never fires early, so the frame is never shown
    // before its time.
    const qint64 waitNs = std::max<qint64>(m_dueNs - now, 0);
    // Example: 2.3 ms left gives a 3 ms timer, and nothing left gives an immediate timeout.
    m_timer.start(static_cast<int>((waitNs + kNsPerMs - 1) / kNsPerMs));
}

void TPlaybackView::advance() {
    if (!m_playing || m_frames.empty()) return;
    moveOn(m_visible);
}

// Shows the frame after `from` if it has arrived; else waits for it.
void TPlaybackView::moveOn(int from) {
    const int next = nextFrame(from);
    if (next < 0) {
        // Without looping, playing stops at the end and the last frame stays visible.
        if (!m_looping) m_playing = false;
        return;
    }
    if (m_frames[static_cast<size_t>(next)].State != TSlot::Ready) {
        // The timer is left stopped; a later settling call for this slot resumes playing.
        m_waitingFor = next;
        return;
    }
    showFrame(next);
    scheduleNext();
}

int TPlaybackView::nextFrame(int index) const {
    const int count = FrameCount();
    // step runs up to count, so with looping the current frame itself is the last candidate.
    // Example: with 4 frames, from index 2 the order tried is 3, 0, 1, 2.
    for (int step = 1; step <= count; ++step) {
        int next = index + step;
        if (next >= count) {
            if (!m_looping) return -1;
            next -= count;
        }
        if (m_frames[static_cast<size_t>(next)].State != TSlot::Skipped) return next;
    }
    return -1;
}

QRect TPlaybackView::frameRect(const QImage& image) const {
    const QRect cell = m_cellSize.isValid() && !m_cellSize.isEmpty() ? QRect(QPoint(0, 0), m_cellSize) : rect();
    QSize size = image.size();
    const bool larger = size.width() > cell.width() || size.height() > cell.height();
    // Example: in a 200x100 cell a 50x50 frame stays 50x50, unless m_enlargeSmall is set, when it
    // becomes 100x100 at (50, 0).
    if (larger || m_enlargeSmall) size.scale(cell.size(), Qt::KeepAspectRatio);
    size = size.expandedTo(QSize(1, 1));
    return QRect(cell.left() + (cell.width() - size.width()) / 2, cell.top() + (cell.height() - size.height()) / 2,
                 size.width(), size.height());
}

void TPlaybackView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QImage& image = FrameImage(m_visible);
    if (image.isNull()) return;
    const QRect target = frameRect(image);
    // Smoothing is requested only when the frame is drawn at a size other than its own.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != image.size());
    painter.drawImage(target, image);
}

}  // namespace loopsmith
