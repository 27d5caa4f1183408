/*
 * Shows a TThumbStrip as one horizontally scrolling row of cells and turns input into calls on
 * that strip. Viewport points become strip coordinates by adding the scroll positions; the strip
 * answers hit tests, cell geometry and selection. The strip's notifications recompute the scroll
 * ranges and repaint, and structural changes also reset the press and anchor state, whose indices
 * may no longer hold. A drag carries an id naming this view in this process, so a drop is sorted
 * into an internal move or a file drop.
 */
#include "app/widgets/thumb_view.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

#include "app/widgets/raster_qimage.h"

namespace loopsmith {

namespace {

const QColor kBorderColor(192, 192, 192);  // silver
// The selection frame lies this far outside each cell, so paintEvent widens the dirty columns by
// it and paintSelectionFrame draws into the spacing.
constexpr int kSelectionFrameWidth = 3;
constexpr int kDragPictureSide = 64;

// Null data, or data without URLs, gives an empty list, which takesDrag reads as "not a file
// drop"; non-local URLs are skipped.
QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

// Fits the picture into the box without enlarging it, centred.
QRect pictureRect(QSize picture, const QRect& box) {
    // Only shrinks: a 200x100 picture in a 100x100 box scales to 100x50 and is placed 25 pixels
    // down; a 50x50 picture stays 50x50, centred.
    if (picture.width() > box.width() || picture.height() > box.height())
        picture.scale(box.size().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    // Keeps a very thin picture from scaling to an empty rectangle.
    picture = picture.expandedTo(QSize(1, 1));
    return QRect(box.left() + (box.width() - picture.width()) / 2, box.top() + (box.height() - picture.height()) / 2,
                 picture.width(), picture.height());
}

}  // namespace

TThumbView::TThumbView(TThumbStrip& strip, QWidget* parent) : QAbstractScrollArea(parent), m_strip(strip) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The vertical range is still set in updateScrollRanges, so the vertical position stays usable
    // through its setter.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    // Opaque painting is kept because paintEvent fills the whole dirty area white itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The strip is held by reference and must outlive the view; the destructor unregisters.
    m_strip.AddObserver(this);
    updateScrollRanges();
}

TThumbView::~TThumbView() { m_strip.RemoveObserver(this); }

// --- Hit tests ---

int TThumbView::ImageAtPosition(int clientX, int clientY) const {
    // Adds the scroll offsets to turn viewport coordinates into the strip's content coordinates.
    return m_strip.ImageAtPosition(clientX + HorizontalScrollPosition(), clientY + VerticalScrollPosition());
}

int TThumbView::InsertingPoint(int clientX, int /*clientY*/) const {
    // The strip is one row, so only x decides the insertion point.
    return m_strip.InsertingPoint(clientX + HorizontalScrollPosition());
}

// --- Scrolling ---

int TThumbView::HorizontalScrollPosition() const { return horizontalScrollBar()->value(); }

void TThumbView::SetHorizontalScrollPosition(int position) { horizontalScrollBar()->setValue(position); }

int TThumbView::VerticalScrollPosition() const { return verticalScrollBar()->value(); }

void TThumbView::SetVerticalScrollPosition(int position) { verticalScrollBar()->setValue(position); }

void TThumbView::CentreSelected() {
    // Hidden, the viewport has a placeholder width and the range its own.
    m_centreWhenShown = !isVisible();
    // A hidden view only records the request; showEvent or resizeEvent repeats it once the view is
    // visible.
    if (m_centreWhenShown) return;
    const int index = m_strip.SelectedIndex();
    if (index < 0) return;
    // Cell origin 400, thumb width 80 and viewport 300 give 400 + 40 - 150 = 290; a negative
    // result is held at 0 by the scroll bar.
    SetHorizontalScrollPosition(m_strip.CellOriginX(index) + m_strip.ThumbWidth() / 2 - viewport()->width() / 2);
}

void TThumbView::updateScrollRanges() {
    const int count = m_strip.ImageCount();
    const int spacingX = m_strip.CellPitchX() - m_strip.ThumbWidth();
    // Each cell adds one pitch, plus one spacing at the end; pitch 100, thumb 80 and 3 entries
    // give 20 + 300 = 320. It is computed in 64 bits so that many entries cannot overflow.
    const int64_t contentWidth = count > 0 ? spacingX + int64_t{count} * m_strip.CellPitchX() : 0;
    // The top margin is repeated below the thumbnail.
    const int contentHeight = count > 0 ? 2 * m_strip.CellOriginY(0) + m_strip.ThumbHeight() : 0;
    // A viewport of 250 over content of 320 gives a maximum of 70; content narrower than the
    // viewport gives 0.
    const int64_t maxX = std::clamp<int64_t>(contentWidth - viewport()->width(), 0, INT32_MAX);
    horizontalScrollBar()->setRange(0, static_cast<int>(maxX));
    horizontalScrollBar()->setPageStep(std::max(viewport()->width(), 1));
    // A single step is a fifth of a cell, at least one pixel.
    horizontalScrollBar()->setSingleStep(std::max(m_strip.CellPitchX() / 5, 1));
    verticalScrollBar()->setRange(0, std::max(contentHeight - viewport()->height(), 0));
}

// Widens the cell by one spacing on each side so the selection frame shows too, then scrolls the
// least distance; the left edge wins when both sides are out of view.
void TThumbView::ensureVisible(int index) {
    const int spacingX = m_strip.CellPitchX() - m_strip.ThumbWidth();
    const int left = m_strip.CellOriginX(index) - spacingX;
    const int right = m_strip.CellOriginX(index) + m_strip.ThumbWidth() + spacingX;
    if (left < HorizontalScrollPosition()) SetHorizontalScrollPosition(left);
    else if (right > HorizontalScrollPosition() + viewport()->width())
        SetHorizontalScrollPosition(right - viewport()->width());
}

// The strip has one row, so the wheel moves it sideways: a notch a cell.
void TThumbView::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    int delta = 0;
    // Pixel deltas are used as they are; otherwise one notch (120) moves one pitch. Vertical wheel
    // movement is preferred, with horizontal as the fallback.
    if (!pixels.isNull()) delta = pixels.y() != 0 ? pixels.y() : pixels.x();
    else delta = (angle.y() != 0 ? angle.y() : angle.x()) * m_strip.CellPitchX() / QWheelEvent::DefaultDeltasPerStep;
    // A positive delta (wheel away from the user) scrolls toward the start.
    SetHorizontalScrollPosition(HorizontalScrollPosition() - delta);
    event->accept();
}

// Pixels are not moved; the whole viewport repaints, since paintEvent places cells from the
// current scroll position.
void TThumbView::scrollContentsBy(int /*dx*/, int /*dy*/) { viewport()->update(); }

void TThumbView::resizeEvent(QResizeEvent* event) {
    // The base class runs first so the viewport already has its new size when the ranges are
    // recomputed.
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRanges();
    // Carries out a centring that was deferred while the view was hidden.
    if (m_centreWhenShown && isVisible()) CentreSelected();
}

// Shown again at the size it had: no resize comes.
void TThumbView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (m_centreWhenShown) CentreSelected();
}

// --- Painting ---

void TThumbView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, Qt::white);
    const int count = m_strip.ImageCount();
    if (count == 0) return;
    // Only the columns the dirty area touches, frames overhanging included.
    const int pitch = m_strip.CellPitchX();
    const int64_t left = int64_t{dirty.left()} + HorizontalScrollPosition() - kSelectionFrameWidth;
    const int64_t right = int64_t{dirty.right()} + HorizontalScrollPosition() + kSelectionFrameWidth;
    // Scroll 250, dirty columns 0..299, origin 20 and pitch 100 give first (247 - 20) / 100 = 2
    // and last 552 / 100 = 5, each clamped to the existing entries.
    const int first = static_cast<int>(std::clamp<int64_t>((left - m_strip.CellOriginX(0)) / pitch, 0, count - 1));
    const int last = static_cast<int>(std::clamp<int64_t>(right / pitch, 0, count - 1));
    for (int i = first; i <= last; ++i) paintEntry(painter, i);
}

void TThumbView::paintEntry(QPainter& painter, int index) {
    const int cellLeft = m_strip.CellOriginX(index) - HorizontalScrollPosition();
    const int cellTop = m_strip.CellOriginY(index) - VerticalScrollPosition();
    const QRect cell(cellLeft, cellTop, m_strip.ThumbWidth(), m_strip.ThumbHeight());
    painter.save();
    painter.setPen(kBorderColor);
    // Shrunk by one pixel because a one-pixel pen outline spans one pixel past the rectangle,
    // which keeps the border inside the cell.
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
    painter.restore();

    // Relative to the cell origin; the hook may shrink or move it.
    QRect thumbRect(0, 0, cell.width(), cell.height());
    if (OnBeforeImageDraw) {
        painter.save();
        // Wrapped in save and restore so pen or brush changes made by the hook do not reach later
        // drawing.
        OnBeforeImageDraw(painter, index, cellLeft, cellTop, thumbRect);
        painter.restore();
    }
    const TRaster& picture = m_strip.Thumbnail(index);
    // An empty raster, or a rectangle the hook emptied, skips only the picture; the border and the
    // selection frame are still drawn.
    if (!picture.IsEmpty() && thumbRect.width() > 0 && thumbRect.height() > 0) {
        const QRect target = pictureRect(QSize(picture.Width(), picture.Height()), thumbRect.translated(cellLeft, cellTop));
        // Smoothing is used only when the picture is scaled.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() != picture.Width());
        painter.drawImage(target, ToQImage(picture));
    }
    if (m_strip.IsSelected(index)) paintSelectionFrame(painter, cell);
}

// Just outside the cell, in the spacing, so it never hides the picture.
void TThumbView::paintSelectionFrame(QPainter& painter, const QRect& cell) {
    const int w = kSelectionFrameWidth;
    const QRect outer = cell.adjusted(-w, -w, w, w);
    const QColor color = SelectionColor();
    // The top and bottom strips span the outer width; the side strips span only the cell height,
    // so the corners are filled once. For a cell at (10,10) sized 80x60, the top covers y 7..9 and
    // the bottom covers y 70..72.
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), w), color);
    painter.fillRect(QRect(outer.left(), cell.bottom() + 1, outer.width(), w), color);
    painter.fillRect(QRect(outer.left(), cell.top(), w, cell.height()), color);
    painter.fillRect(QRect(cell.right() + 1, cell.top(), w, cell.height()), color);
}

// --- Model notifications ---

void TThumbView::countChanged() {
    // Indices held from before the change may now point elsewhere, so the anchor and any pending
    // press are dropped.
    m_anchor = -1;
    m_pressIndex = -1;
    m_selectOnRelease = false;
    updateScrollRanges();
    repaintUnlessLocked();
}

void TThumbView::repaintUnlessLocked() {
    // While the strip is update-locked, repainting is left to whoever holds the lock; scroll
    // ranges are still updated.
    if (!m_strip.IsUpdateLocked()) viewport()->update();
}

void TThumbView::ImageInserted(int32_t /*index*/) { countChanged(); }
void TThumbView::ImageDeleted(int32_t /*index*/) { countChanged(); }
void TThumbView::ImagesReordered(std::span<const int32_t> /*sourceOf*/) { countChanged(); }
void TThumbView::ImagesExchanged(int32_t /*a*/, int32_t /*b*/) { countChanged(); }
void TThumbView::ImagesCleared() { countChanged(); }
void TThumbView::SelectionChanged() { repaintUnlessLocked(); }
void TThumbView::RepaintRequested() {
    // The cell size may have changed with the request.
    updateScrollRanges();
    // Repaints even under the strip's lock.
    viewport()->update();
}

// --- Selection by mouse and keyboard ---

void TThumbView::SetMouseInteraction(TMouseInteraction interaction) { m_interaction = interaction; }

void TThumbView::selectByClick(int index, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // A click on empty space clears the selection unless Ctrl or Shift is held.
    if (index < 0) {
        if (!ctrl && !shift) m_strip.DeselectAll();
        return;
    }
    if (shift) {
        // The range starts at the anchor, else at the strip's selected entry, else at the clicked
        // entry alone. Shift leaves the anchor where it was, so successive Shift clicks share it.
        const int anchor = m_anchor >= 0 ? m_anchor : m_strip.SelectedIndex();
        if (!ctrl) m_strip.DeselectAll();
        selectRange(anchor >= 0 ? anchor : index, index);
        return;
    }
    // Ctrl toggles one entry and a plain click selects only it; both move the anchor there.
    if (ctrl) m_strip.ToggleSelection(index);
    else m_strip.SetSelectedIndex(index);
    m_anchor = index;
}

// Adds from .. to in that order, so `to` ends up the current entry.
void TThumbView::selectRange(int from, int to) {
    const int step = from <= to ? 1 : -1;
    // Inclusive in either direction: going from 5 to 2 adds 5, 4, 3 and 2.
    for (int i = from;; i += step) {
        m_strip.AddToSelection(i);
        if (i == to) break;
    }
}

void TThumbView::moveSelectionBy(int target, bool extend) {
    // keyPressEvent calls this only when there are entries, so the clamp range is never empty;
    // moving Left from 0 gives -1, which becomes 0.
    target = std::clamp(target, 0, m_strip.ImageCount() - 1);
    if (extend) {
        // With no anchor yet, the range starts at the selected entry, or at 0. The anchor is kept,
        // so repeated Shift+arrow presses grow or shrink the range from the same point.
        const int anchor = m_anchor >= 0 ? m_anchor : std::max(m_strip.SelectedIndex(), 0);
        m_strip.DeselectAll();
        selectRange(anchor, target);
        m_anchor = anchor;
    } else {
        m_strip.SetSelectedIndex(target);
        m_anchor = target;
    }
    ensureVisible(target);
}

void TThumbView::keyPressEvent(QKeyEvent* event) {
    const int count = m_strip.ImageCount();
    const int current = m_strip.SelectedIndex();
    // The number of whole cells visible, at least 1; it is the page size for PageUp and PageDown.
    const int columns = std::max(viewport()->width() / m_strip.CellPitchX(), 1);
    int target = -1;
    switch (event->key()) {
        case Qt::Key_Left:
        // With nothing selected, an arrow key selects the first entry.
        case Qt::Key_Up: target = current < 0 ? 0 : current - 1; break;
        case Qt::Key_Right:
        case Qt::Key_Down: target = current < 0 ? 0 : current + 1; break;
        case Qt::Key_PageUp: target = current - columns; break;
        // PageDown with nothing selected counts from entry 0.
        case Qt::Key_PageDown: target = std::max(current, 0) + columns; break;
        case Qt::Key_Home: target = 0; break;
        case Qt::Key_End: target = count - 1; break;
        // Other keys go to the base class without changing the selection.
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (count > 0) moveSelectionBy(target, event->modifiers() & Qt::ShiftModifier);
    event->accept();
}

// --- Mouse ---

void TThumbView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    // Press state is reset on every press, so a press that is consumed or not made with the left
    // button leaves nothing pending.
    m_pressIndex = -1;
    m_selectOnRelease = false;
    if (OnMouseDown && OnMouseDown(pos, event->button(), event->buttons(), event->modifiers())) return;
    if (event->button() != Qt::LeftButton) return;
    // The press point is the origin for the drag threshold in mouseMoveEvent.
    m_pressPos = pos;
    m_pressIndex = ImageAtPosition(pos.x(), pos.y());
    // With interaction None, the pressed entry is recorded but the selection is left as it is.
    if (m_interaction != TMouseInteraction::Select) return;
    // A plain press on a selected entry may start dragging the whole
    // selection; it narrows the selection only when released in place.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    if (plain && m_pressIndex >= 0 && m_strip.IsSelected(m_pressIndex)) m_selectOnRelease = true;
    else selectByClick(m_pressIndex, event->modifiers());
}

void TThumbView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (OnMouseMove) OnMouseMove(pos, event->buttons(), event->modifiers());
    // A tooltip already showing follows the mouse, or hides once hints are off or the text is
    // empty.
    if (QToolTip::isVisible()) {
        if (m_showHint && !m_hintText.isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), m_hintText, viewport());
        else QToolTip::hideText();
    }
    const QPoint moved = pos - m_pressPos;
    // Distance is the larger axis offset: with threshold 2, a move of (1,2) reaches 2 and starts
    // the drag.
    if (m_dragArmed && (event->buttons() & Qt::LeftButton) &&
        std::max(std::abs(moved.x()), std::abs(moved.y())) >= m_dragThreshold)
        startDrag();
}

void TThumbView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    // The deferred narrowing happens only if the release lands on the entry that was pressed.
    if (m_selectOnRelease && m_interaction == TMouseInteraction::Select && ImageAtPosition(pos.x(), pos.y()) == m_pressIndex)
        selectByClick(m_pressIndex, Qt::NoModifier);
    m_selectOnRelease = false;
    // A drag that was armed but never started ends here, reported as not dropped.
    if (m_dragArmed) {
        m_dragArmed = false;
        if (OnEndDrag) OnEndDrag(false);
    }
}

bool TThumbView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (m_showHint && !m_hintText.isEmpty()) QToolTip::showText(help->globalPos(), m_hintText, viewport());
        else QToolTip::hideText();
        // Returning true keeps the base class from showing a tooltip of its own.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TThumbView::SetHintText(const QString& text) { m_hintText = text; }

void TThumbView::SetShowHint(bool show) { m_showHint = show; }

// --- Drag and drop ---

void TThumbView::BeginDrag(bool immediate, int threshold) {
    // A negative threshold counts as 0; with immediate set, the drag starts without waiting for
    // mouse movement.
    m_dragThreshold = std::max(threshold, 0);
    m_dragArmed = true;
    if (immediate) startDrag();
}

void TThumbView::EndDrag() { m_dragArmed = false; }

std::unique_ptr<QMimeData> TThumbView::CreateDragData() const {
    auto data = std::make_unique<QMimeData>();
    // Names this view in this process, so that a drag from another strip or
    // another running copy is not taken for our own.
    const QByteArray id = QByteArray::number(QCoreApplication::applicationPid()) + ':' +
                          QByteArray::number(reinterpret_cast<quintptr>(this));
    // The payload is the process id and this object's address, joined by a colon.
    data->setData(QString::fromLatin1(kDragMimeType), id);
    return data;
}

bool TThumbView::isOwnDrag(const QMimeData* data) const {
    const QString type = QString::fromLatin1(kDragMimeType);
    if (!data || !data->hasFormat(type)) return false;
    const std::unique_ptr<QMimeData> own = CreateDragData();
    // Compares against a freshly built id, so the check matches only drags whose payload this view
    // in this process produced.
    return data->data(type) == own->data(type);
}

void TThumbView::startDrag() {
    // Disarming first keeps later mouse moves from starting a second drag and the release from
    // reporting a second end; clearing the deferred selection keeps the release from narrowing it.
    m_dragArmed = false;
    m_selectOnRelease = false;
    m_dragRunning = true;
    // A guarded pointer, because the drag is a child of this view and can be deleted with it while
    // exec runs.
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(CreateDragData().release());
    const int current = m_strip.SelectedIndex();
    if (current >= 0 && !m_strip.Thumbnail(current).IsEmpty()) {
        const QImage picture = ToQImage(m_strip.Thumbnail(current));
        drag->setPixmap(QPixmap::fromImage(
            picture.scaled(kDragPictureSide, kDragPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    const QPointer<TThumbView> self(this);
    // Blocks in a nested event loop until the drop lands or is cancelled.
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    if (drag) drag->deleteLater();
    // If the view was destroyed during exec, no member is touched.
    if (!self) return;
    m_dragRunning = false;
    // Only a move counts as dropped; a cancel or any other action reports false.
    if (OnEndDrag) OnEndDrag(result == Qt::MoveAction);
}

// The viewport takes the drops, so the view's own acceptDrops() is the
// switch the window sees; a kind of drop nobody handles is refused too.
bool TThumbView::takesDrag(const QMimeData* data) const {
    if (!acceptDrops()) return false;
    // An internal drag is taken only if a drop hook is installed.
    if (isOwnDrag(data)) return static_cast<bool>(OnDragDrop);
    return OnFilesDropped && !localFiles(data).isEmpty();
}

void TThumbView::dragEnterEvent(QDragEnterEvent* event) {
    // Entering is allowed for what we take; whether a drop may land is
    // decided move by move.
    if (takesDrag(event->mimeData())) {
        // Runs the move check to set the drop action and acceptance for the entry point, then
        // accepts the enter itself.
        dragMoveEvent(event);
        event->accept();
    } else {
        event->ignore();
    }
}

void TThumbView::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!takesDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    if (isOwnDrag(event->mimeData())) {
        const int point = InsertingPoint(pos.x(), pos.y());
        // Without an OnDragOver hook, every point is accepted.
        const bool accepted = !OnDragOver || OnDragOver(point, pos.x());
        event->setDropAction(Qt::MoveAction);
        event->setAccepted(accepted);
        return;
    }
    // Files from outside are copied, never moved.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TThumbView::dropEvent(QDropEvent* event) {
    if (!takesDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int point = InsertingPoint(pos.x(), pos.y());
    if (isOwnDrag(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // takesDrag has confirmed OnDragDrop is set for this kind of drop.
        OnDragDrop(point, pos.x());
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // takesDrag has confirmed OnFilesDropped is set and the list is not empty.
    OnFilesDropped(localFiles(event->mimeData()), point);
}

}  // namespace loopsmith
