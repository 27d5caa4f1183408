#include "app/widgets/thumb_view.h"

#include <QMimeData>

namespace loopsmith {

TThumbView::TThumbView(TThumbStrip& strip, QWidget* parent) : QAbstractScrollArea(parent), m_strip(strip) {
    m_strip.AddObserver(this);
}

TThumbView::~TThumbView() { m_strip.RemoveObserver(this); }

int TThumbView::ImageAtPosition(int clientX, int clientY) const {
    return m_strip.ImageAtPosition(clientX + HorizontalScrollPosition(), clientY + VerticalScrollPosition());
}
int TThumbView::InsertingPoint(int clientX, int /*clientY*/) const {
    return m_strip.InsertingPoint(clientX + HorizontalScrollPosition());
}
int TThumbView::HorizontalScrollPosition() const { return 0; }
void TThumbView::SetHorizontalScrollPosition(int) {}
int TThumbView::VerticalScrollPosition() const { return 0; }
void TThumbView::SetVerticalScrollPosition(int) {}
void TThumbView::CentreSelected() {}
void TThumbView::SetMouseInteraction(TMouseInteraction interaction) { m_interaction = interaction; }
void TThumbView::BeginDrag(bool, int) {}
void TThumbView::EndDrag() {}
std::unique_ptr<QMimeData> TThumbView::CreateDragData() const { return std::make_unique<QMimeData>(); }
void TThumbView::SetHintText(const QString& text) { m_hintText = text; }
void TThumbView::SetShowHint(bool show) { m_showHint = show; }
void TThumbView::paintEvent(QPaintEvent*) {}
void TThumbView::resizeEvent(QResizeEvent*) {}
void TThumbView::scrollContentsBy(int, int) {}
bool TThumbView::viewportEvent(QEvent* e) { return QAbstractScrollArea::viewportEvent(e); }
void TThumbView::mousePressEvent(QMouseEvent*) {}
void TThumbView::mouseMoveEvent(QMouseEvent*) {}
void TThumbView::mouseReleaseEvent(QMouseEvent*) {}
void TThumbView::keyPressEvent(QKeyEvent*) {}
void TThumbView::dragEnterEvent(QDragEnterEvent*) {}
void TThumbView::dragMoveEvent(QDragMoveEvent*) {}
void TThumbView::dropEvent(QDropEvent*) {}
void TThumbView::ImageInserted(int32_t) {}
void TThumbView::ImageDeleted(int32_t) {}
void TThumbView::ImagesReordered(std::span<const int32_t>) {}
void TThumbView::ImagesExchanged(int32_t, int32_t) {}
void TThumbView::ImagesCleared() {}
void TThumbView::SelectionChanged() {}
void TThumbView::RepaintRequested() {}

}  // namespace loopsmith
