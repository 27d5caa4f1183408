#pragma once
// The frame list's thumbnail strip on screen: a one-row, horizontally
// scrolling view over a TThumbStrip. Entries, order, selection, geometry and
// painting locks all belong to the model; the view paints, scrolls, turns
// mouse and keyboard input into selection changes and runs drag-and-drop.

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "frames/thumb_strip.h"

class QMimeData;
class QPainter;

namespace loopsmith {

enum class TMouseInteraction { None, Select };

class TThumbView : public QAbstractScrollArea, private TThumbStripObserver {
    Q_OBJECT

public:
    // The MIME type of drags that start in a strip; anything else offering
    // local files counts as a file drop.
    static constexpr const char* kDragMimeType = "application/x-loopsmith-thumbnails";
    static constexpr int kDefaultDragThreshold = 2;

    explicit TThumbView(TThumbStrip& strip, QWidget* parent = nullptr);
    ~TThumbView() override;

    TThumbStrip& Strip() const { return m_strip; }

    // --- Hit tests, in viewport (client) coordinates ---
    // Index of the entry whose cell holds the point, or -1.
    int ImageAtPosition(int clientX, int clientY) const;
    // Index before which a drop at that point inserts (capped at the count).
    int InsertingPoint(int clientX, int clientY) const;

    // --- Scrolling; setters limit the position to the range ---
    int HorizontalScrollPosition() const;
    void SetHorizontalScrollPosition(int position);
    int VerticalScrollPosition() const;
    void SetVerticalScrollPosition(int position);
    // Scrolls so that the current selected entry sits in the middle; a view
    // not shown yet does so once it is shown at its size.
    void CentreSelected();

    // --- Interaction ---
    // None: presses run the press hook only, without selecting.
    void SetMouseInteraction(TMouseInteraction interaction);
    TMouseInteraction MouseInteraction() const { return m_interaction; }
    // Arms a drag of the selected entries; it starts once the mouse, still
    // pressed, has moved `threshold` pixels from the press point. A release
    // before that ends it (OnEndDrag with false).
    void BeginDrag(bool immediate = false, int threshold = kDefaultDragThreshold);
    // Leaves the drag state (armed or not).
    void EndDrag();
    bool IsDragging() const { return m_dragArmed || m_dragRunning; }
    // The data an internal drag from this view carries (also for tests).
    std::unique_ptr<QMimeData> CreateDragData() const;

    // --- Hint (tooltip while hovering) ---
    void SetHintText(const QString& text);
    QString HintText() const { return m_hintText; }
    void SetShowHint(bool show);
    bool ShowHint() const { return m_showHint; }

    // Colour of the view's own selection frame.
    static QColor SelectionColor() { return QColor(2, 127, 186); }

    // --- Hooks the window installs ---
    // Before an entry is drawn: cellLeft/cellTop are the cell's origin in
    // viewport coordinates; thumbRect, relative to that origin, starts as
    // the whole cell and is where the thumbnail is drawn afterwards.
    std::function<void(QPainter& painter, int index, int cellLeft, int cellTop, QRect& thumbRect)>
        OnBeforeImageDraw;
    // A press; returning true consumes it (no selection change, no drag).
    std::function<bool(QPoint client, Qt::MouseButton button, Qt::MouseButtons buttons,
                       Qt::KeyboardModifiers modifiers)>
        OnMouseDown;
    std::function<void(QPoint client, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)> OnMouseMove;
    // An internal drag over the view: accept (true) or refuse. Without a
    // drop hook no drop of that kind is taken; setAcceptDrops(false) on the
    // view refuses every drop.
    std::function<bool(int insertingPoint, int clientX)> OnDragOver;
    std::function<void(int insertingPoint, int clientX)> OnDragDrop;
    // The drag that started here ended, dropped anywhere or cancelled.
    std::function<void(bool dropped)> OnEndDrag;
    // Local files dropped from outside; insertingPoint is ImageCount() past
    // the last entry.
    std::function<void(const QStringList& paths, int insertingPoint)> OnFilesDropped;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // TThumbStripObserver
    void ImageInserted(int32_t index) override;
    void ImageDeleted(int32_t index) override;
    void ImagesReordered(std::span<const int32_t> sourceOf) override;
    void ImagesExchanged(int32_t a, int32_t b) override;
    void ImagesCleared() override;
    void SelectionChanged() override;
    void RepaintRequested() override;

    void countChanged();
    void repaintUnlessLocked();
    void updateScrollRanges();
    void paintEntry(QPainter& painter, int index);
    static void paintSelectionFrame(QPainter& painter, const QRect& cell);
    void selectByClick(int index, Qt::KeyboardModifiers modifiers);
    void selectRange(int from, int to);
    void moveSelectionBy(int target, bool extend);
    void ensureVisible(int index);
    void startDrag();
    bool isOwnDrag(const QMimeData* data) const;
    bool takesDrag(const QMimeData* data) const;

    TThumbStrip& m_strip;
    TMouseInteraction m_interaction = TMouseInteraction::Select;
    QString m_hintText;
    bool m_showHint = false;
    int m_anchor = -1;          // fixed end of Shift ranges
    QPoint m_pressPos;
    int m_pressIndex = -1;
    bool m_selectOnRelease = false;
    bool m_dragArmed = false;
    bool m_dragRunning = false;
    int m_dragThreshold = kDefaultDragThreshold;
    bool m_centreWhenShown = false;
};

}  // namespace loopsmith
