/*
 * Draws a scrolling list of text lines, one fixed-height row each. A line starting with the
 * heading mark is painted as a bold heading with a faint rule; any other line is split at its
 * first tab into a label and a value. relayout measures the widest label to place one shared value
 * column, then sets the scroll range in rows. BeginUpdate and EndUpdate nest to batch changes into
 * a single relayout. Text is elided to fit, and the tooltip shows the full text of a cut row.
 */
#include "app/widgets/tabbed_list_box.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

namespace loopsmith {

namespace {

// Headings stand at the left edge, labels indented under them.
constexpr int kHeadingLeft = 3;
constexpr int kLabelLeft = 12;
constexpr int kColumnGap = 8;
constexpr int kRightMargin = 4;
constexpr int kRuleGap = 6;
// Labels may take at most this share of the width; longer ones are cut.
constexpr int kMaxLabelShareNum = 3;
constexpr int kMaxLabelShareDen = 5;

int roundUpToTabStop(int x) {
    const int stop = TTabbedListBox::kTabStop;
    // Example: if the stop were 8, 13 would become 16 and 16 would stay 16.
    return (x + stop - 1) / stop * stop;
}

QString labelOf(const QString& line) { return line.section(QChar(TTabbedListBox::kTab), 0, 0); }

}  // namespace

TTabbedListBox::TTabbedListBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    QPalette framed = palette();
    // A plain box frame is drawn in the WindowText colour, so this recolours the border.
    framed.setColor(QPalette::WindowText, QColor::fromRgb(kFrameColor));
    setPalette(framed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll value is a row index, not a pixel offset, so each step moves one line.
    verticalScrollBar()->setSingleStep(1);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

bool TTabbedListBox::IsHeading(const QString& line) { return line.startsWith(QStringView(kHeadingMark)); }

void TTabbedListBox::SetItems(const QStringList& items) {
    m_items = items;
    relayout();
}

void TTabbedListBox::AddLine(const QString& line) {
    m_items << line;
    relayout();
}

void TTabbedListBox::Clear() {
    m_items.clear();
    relayout();
}

void TTabbedListBox::BeginUpdate() { ++m_updateLocks; }

void TTabbedListBox::EndUpdate() {
    // Extra EndUpdate calls are ignored; only the call that releases the last lock runs relayout.
    if (m_updateLocks > 0 && --m_updateLocks == 0) relayout();
}

void TTabbedListBox::relayout() {
    if (m_updateLocks > 0) return;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : std::as_const(m_items)) {
        // Headings and lines without a tab do not affect the value column.
        if (IsHeading(line) || !line.contains(QChar(kTab))) continue;
        widest = std::max(widest, metrics.horizontalAdvance(labelOf(line)));
    }
    // Example: a 300-pixel viewport allows 300 * 3 / 5 = 180, rounded down to a whole number of
    // tab stops.
    const int limit = viewport()->width() * kMaxLabelShareNum / kMaxLabelShareDen / kTabStop * kTabStop;
    // The column sits one gap past the widest label, rounded up to a tab stop, but no further than
    // the larger of one tab stop and the limit.
    m_valueColumn = std::min(roundUpToTabStop(kLabelLeft + widest + kColumnGap), std::max(kTabStop, limit));
    updateScrollRange();
    viewport()->update();
}

void TTabbedListBox::updateScrollRange() {
    const int visibleRows = std::max(1, viewport()->height() / kItemHeight);
    verticalScrollBar()->setPageStep(visibleRows);
    // The maximum is the first row that still shows the last line at the bottom. Example: 30 lines
    // with 10 visible rows give 0..20.
    verticalScrollBar()->setRange(0, std::max(0, Count() - visibleRows));
}

TTabbedListBox::TLineLayout TTabbedListBox::layoutOf(const QString& line) const {
    const QFontMetrics metrics(font());
    const int width = viewport()->width();
    TLineLayout out;
    const qsizetype tab = line.indexOf(QChar(kTab));
    const QString label = tab < 0 ? line : line.left(tab);
    // A line without a tab gets the whole width for its label; other labels stop one gap short of
    // the value column.
    const int labelRoom = tab < 0 ? width - kLabelLeft - kRightMargin : m_valueColumn - kColumnGap - kLabelLeft;
    out.label = metrics.elidedText(label, Qt::ElideRight, std::max(0, labelRoom));
    out.labelCut = out.label != label;
    if (tab < 0) return out;
    const QString value = line.mid(tab + 1);
    out.value = metrics.elidedText(value, Qt::ElideRight, std::max(0, width - m_valueColumn - kRightMargin));
    out.valueCut = out.value != value;
    return out;
}

int TTabbedListBox::RowAt(QPoint viewportPoint) const {
    if (viewportPoint.y() < 0) return -1;
    const int row = viewportPoint.y() / kItemHeight + verticalScrollBar()->value();
    return row < Count() ? row : -1;
}

QString TTabbedListBox::ToolTipOf(int row) const {
    if (row < 0 || row >= Count()) return QString();
    const QString& line = m_items[row];
    if (IsHeading(line)) return QString();
    const TLineLayout layout = layoutOf(line);
    // A cut label shows the whole line, with the tab written as ": ", so the value is included.
    if (layout.labelCut) return QString(line).replace(QChar(kTab), QStringLiteral(": "));
    // When only the value is cut, everything after the first tab is shown.
    return layout.valueCut ? line.section(QChar(kTab), 1) : QString();
}

QSize TTabbedListBox::sizeHint() const { return QSize(337, 327); }

QFont TTabbedListBox::headingFont() const {
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

void TTabbedListBox::paintHeading(QPainter& painter, const QRect& row, const QString& text) const {
    const QFont bold = headingFont();
    const QFontMetrics metrics(bold);
    const int room = row.width() - kHeadingLeft - kRightMargin;
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0, room));
    painter.setFont(bold);
    painter.setPen(QColor::fromRgb(kFrameColor));
    painter.drawText(row.adjusted(kHeadingLeft, 0, -kRightMargin, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The rule starts after the text as drawn, so a short heading gets a long rule.
    const int ruleLeft = row.left() + kHeadingLeft + metrics.horizontalAdvance(shown) + kRuleGap;
    const int ruleRight = row.right() - kRightMargin;
    if (ruleLeft >= ruleRight) return;
    QColor rule = QColor::fromRgb(kFrameColor);
    rule.setAlpha(90);
    painter.setPen(rule);
    const int y = row.center().y() + 1;
    painter.drawLine(ruleLeft, y, ruleRight, y);
}

void TTabbedListBox::paintProperty(QPainter& painter, const QRect& row, const QString& line) const {
    const TLineLayout layout = layoutOf(line);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.drawText(QRect(row.left() + kLabelLeft, row.top(), row.width(), row.height()), flags, layout.label);
    if (!layout.value.isEmpty())
        painter.drawText(QRect(row.left() + m_valueColumn, row.top(), row.width() - m_valueColumn, row.height()),
                         flags, layout.value);
}

void TTabbedListBox::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int first = verticalScrollBar()->value();
    const int width = viewport()->width();
    for (int row = first; row < Count(); ++row) {
        const QRect rect(0, (row - first) * kItemHeight, width, kItemHeight);
        // A line that would be cut at the bottom waits for the scroll bar.
        if (rect.top() + kItemHeight > viewport()->height()) break;
        const QString& line = m_items[row];
        if (IsHeading(line)) paintHeading(painter, rect, line.mid(QStringView(kHeadingMark).size()));
        else paintProperty(painter, rect, line);
    }
}

void TTabbedListBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A width change moves the label limit and a height change alters the visible rows, so both
    // need a relayout.
    relayout();
}

bool TTabbedListBox::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    // RowAt gives -1 below the last line, which ToolTipOf turns into no tip.
    const QString tip = ToolTipOf(RowAt(help->pos()));
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, viewport());
    }
    // Returning true keeps the base class from handling the tooltip event as well.
    return true;
}

}  // namespace loopsmith
