#pragma once
// A read-only list of lines of fixed height, owner-drawn in two columns. A
// line "label<TAB>value" shows the label and, in one column shared by every
// line, the value; a line "//text" is a group heading. The value column
// starts past the widest label, rounded up to the tab stop grid, so no label
// runs into its value; a value too long for the width is cut with an
// ellipsis and shown whole as the line's tooltip.

#include <QAbstractScrollArea>
#include <QColor>
#include <QStringList>

namespace loopsmith {

class TTabbedListBox : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ Items WRITE SetItems)

public:
    // A line that starts with the mark is a heading; the tab parts a
    // property's label from its value.
    static constexpr char16_t kHeadingMark[] = u"//";
    static constexpr char16_t kTab = u'\t';
    static constexpr int kItemHeight = 15;
    static constexpr int kTabStop = 28;
    // The frame's colour as the design gives it, 12222210: a BGR value
    // (0xBA7F02), so red 2, green 127, blue 186.
    static constexpr QRgb kFrameColor = 0xff027fba;

    explicit TTabbedListBox(QWidget* parent = nullptr);

    const QStringList& Items() const { return m_items; }
    void SetItems(const QStringList& items);
    void AddLine(const QString& line);
    void Clear();
    int Count() const { return static_cast<int>(m_items.size()); }

    // While updates are suspended, added lines are neither measured nor
    // painted; EndUpdate does both once. Calls nest.
    void BeginUpdate();
    void EndUpdate();

    static bool IsHeading(const QString& line);

    // Where values start, from the left of the viewport.
    int ValueColumn() const { return m_valueColumn; }
    // The row under a viewport point; -1 below the last line.
    int RowAt(QPoint viewportPoint) const;
    // The whole text of a row whose label or value is cut; empty otherwise.
    QString ToolTipOf(int row) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct TLineLayout {
        QString label, value;  // as drawn: cut with an ellipsis where needed
        bool labelCut = false, valueCut = false;
    };

    void relayout();
    void updateScrollRange();
    TLineLayout layoutOf(const QString& line) const;
    void paintHeading(QPainter& painter, const QRect& row, const QString& text) const;
    void paintProperty(QPainter& painter, const QRect& row, const QString& line) const;
    QFont headingFont() const;

    QStringList m_items;
    int m_updateLocks = 0;
    int m_valueColumn = 0;
};

}  // namespace loopsmith
