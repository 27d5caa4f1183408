#include "app/widgets/playback_view.h"

#include <QPainter>
#include <algorithm>

namespace loopsmith {

TPlaybackView::TPlaybackView(QWidget* parent) : QWidget(parent) {}

void TPlaybackView::Clear() {}
void TPlaybackView::AppendFrame(const QImage& /*image*/, int /*delayMs*/) {}
const QImage& TPlaybackView::FrameImage(int index) const { return m_frames.at(static_cast<size_t>(index)).Image; }
int TPlaybackView::FrameDelay(int index) const { return m_frames.at(static_cast<size_t>(index)).DelayMs; }
void TPlaybackView::SetVisibleFrame(int /*index*/) {}
void TPlaybackView::SetCellSize(int width, int height) { m_cellSize = QSize(width, height); }
void TPlaybackView::SetEnlargeSmall(bool enlarge) { m_enlargeSmall = enlarge; }
void TPlaybackView::SetPlaying(bool playing) { m_playing = playing; }
void TPlaybackView::paintEvent(QPaintEvent* /*event*/) {}
void TPlaybackView::showFrame(int /*index*/) {}
void TPlaybackView::scheduleNext() {}
void TPlaybackView::advance() {}
QRect TPlaybackView::frameRect(const QImage& /*image*/) const { return {}; }

}  // namespace loopsmith
