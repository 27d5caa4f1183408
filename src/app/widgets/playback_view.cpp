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
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TPlaybackView::advance);
}

void TPlaybackView::Clear() {
    SetPlaying(false);
    m_frames.clear();
    m_visible = -1;
    update();
}

void TPlaybackView::AppendFrame(const QImage& image, int delayMs) {
    QImage copy = image;
    if (!copy.isNull() && m_cellSize.isValid() && !m_cellSize.isEmpty() &&
        (copy.width() > m_cellSize.width() || copy.height() > m_cellSize.height()))
        copy = copy.scaled(m_cellSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The formats the painter draws fastest, so showing a frame costs a copy.
    if (!copy.isNull())
        copy = copy.convertToFormat(copy.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    m_frames.push_back(TFrame{std::move(copy), std::max(delayMs, kMinPlaybackDelayMs)});
    if (m_visible < 0) m_visible = 0;
}

const QImage& TPlaybackView::FrameImage(int index) const {
    static const QImage kNone;
    return index >= 0 && index < FrameCount() ? m_frames[static_cast<size_t>(index)].Image : kNone;
}

int TPlaybackView::FrameDelay(int index) const {
    return index >= 0 && index < FrameCount() ? m_frames[static_cast<size_t>(index)].DelayMs : 0;
}

void TPlaybackView::SetVisibleFrame(int index) {
    if (m_frames.empty()) return;
    index = std::clamp(index, 0, FrameCount() - 1);
    if (!m_playing) {
        m_visible = index;
        update();
        return;
    }
    // Playing on from the new frame, timed from now.
    showFrame(index);
    m_dueNs = m_clock.nsecsElapsed();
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
        return;
    }
    if (m_playing || m_frames.empty()) return;
    m_playing = true;
    showFrame(std::clamp(m_visible, 0, FrameCount() - 1));
    // Times count from the moment the first frame is on screen.
    m_clock.start();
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
    m_dueNs += FrameDelay(m_visible) * kNsPerMs;
    const qint64 now = m_clock.nsecsElapsed();
    if (now - m_dueNs > kResyncNs) m_dueNs = now;
    // Rounded up: a timer never fires early, so the frame is never shown
    // before its time.
    const qint64 waitNs = std::max<qint64>(m_dueNs - now, 0);
    m_timer.start(static_cast<int>((waitNs + kNsPerMs - 1) / kNsPerMs));
}

void TPlaybackView::advance() {
    if (!m_playing || m_frames.empty()) return;
    int next = m_visible + 1;
    if (next >= FrameCount()) {
        if (!m_looping) {
            m_playing = false;
            return;
        }
        next = 0;
    }
    showFrame(next);
    scheduleNext();
}

QRect TPlaybackView::frameRect(const QImage& image) const {
    const QRect cell = m_cellSize.isValid() && !m_cellSize.isEmpty() ? QRect(QPoint(0, 0), m_cellSize) : rect();
    QSize size = image.size();
    const bool larger = size.width() > cell.width() || size.height() > cell.height();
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
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != image.size());
    painter.drawImage(target, image);
}

}  // namespace loopsmith
