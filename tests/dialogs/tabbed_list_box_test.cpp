// The tabbed list box: one value column for all lines, cut texts with their
// whole text as tooltip, headings and frame in the frame colour, and no line
// drawn cut at the bottom.
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QScrollBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include "app/widgets/tabbed_list_box.h"
#include "i18n/language.h"
#include "qstring_printer.h"

namespace loopsmith {
namespace {

QString tabbed(const char* label, const char* value) {
    return QString::fromUtf8(label) + QChar(TTabbedListBox::kTab) + QString::fromUtf8(value);
}

class TabbedListBoxTest : public testing::Test {
protected:
    void SetUp() override {
        list.setFont(WindowFont());
        list.resize(337, 327);
        list.show();
    }

    int labelWidth(const char* label) const { return list.fontMetrics().horizontalAdvance(QString::fromUtf8(label)); }

    // The leftmost column of dark ink in the viewport's row `row`, from x0 on.
    int firstInk(const QImage& shot, int row, int x0) const {
        const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
        for (int x = x0; x < list.viewport()->width(); ++x)
            for (int y = 2; y < TTabbedListBox::kItemHeight - 2; ++y)
                if (qGray(shot.pixel(origin.x() + x, origin.y() + row * TTabbedListBox::kItemHeight + y)) < 128)
                    return x;
        return -1;
    }

    TTabbedListBox list;
};

TEST_F(TabbedListBoxTest, ValuesShareOneColumnPastTheWidestLabelOnTheTabGrid) {
    struct Case {
        const char* name;
        QStringList lines;
        const char* widest;
    } const cases[] = {
        {"English", {"//General", tabbed("Name", "a.gif"), tabbed("Last accessed", "3/6/24")}, "Last accessed"},
        {"LongTranslation",
         {tabbed("Name", "a.gif"), tabbed("Zuletzt geöffnet am", "06.03.24"), "//Bild"},
         "Zuletzt geöffnet am"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.SetItems(c.lines);
        const int column = list.ValueColumn();
        EXPECT_EQ(column % TTabbedListBox::kTabStop, 0);
        // Past the label with a gap, but not a whole tab stop past it.
        const int labelEnd = 12 + labelWidth(c.widest);
        EXPECT_GT(column, labelEnd);
        EXPECT_LE(column - TTabbedListBox::kTabStop, labelEnd + 8);
        for (int row = 0; row < list.Count(); ++row) EXPECT_EQ(list.ToolTipOf(row), QString());
    }
}

TEST_F(TabbedListBoxTest, TextsTooLongAreCutAndShownWholeAsTooltip) {
    const QString longValue = QStringLiteral("/a/very/long/folder/name/that/goes/on/and/on/past/the/edge.gif");
    const QString longLabel = QStringLiteral("A label far too long for any column of this narrow list");
    list.SetItems({"//Heading", tabbed("Name", "short"), QStringLiteral("Path\t") + longValue,
                   longLabel + QStringLiteral("\tvalue")});
    // The label's share is capped, so a value keeps room.
    EXPECT_LE(list.ValueColumn(), list.viewport()->width() * 3 / 5);
    EXPECT_EQ(list.ToolTipOf(0), QString());
    EXPECT_EQ(list.ToolTipOf(1), QString());
    EXPECT_EQ(list.ToolTipOf(2), longValue);
    EXPECT_EQ(list.ToolTipOf(3), longLabel + QStringLiteral(": value"));
    EXPECT_EQ(list.ToolTipOf(4), QString());

    // The viewport shows the tooltip of the line under the mouse.
    const QPoint onPath(40, 2 * TTabbedListBox::kItemHeight + 5);
    QHelpEvent help(QEvent::ToolTip, onPath, list.viewport()->mapToGlobal(onPath));
    QApplication::sendEvent(list.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), longValue);
    QToolTip::hideText();
}

TEST_F(TabbedListBoxTest, ValueInkStartsAtTheColumnAndHeadingsAndFrameUseTheFrameColour) {
    list.SetItems({"//General", tabbed("Name", "Value"), tabbed("A much longer label", "X")});
    const QImage shot = list.grab().toImage();
    const QColor frame = QColor::fromRgb(TTabbedListBox::kFrameColor);
    EXPECT_EQ(frame, QColor(2, 127, 186));
    EXPECT_EQ(shot.pixelColor(0, shot.height() / 2), frame);
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 1), frame);

    for (int row : {1, 2}) {
        const int ink = firstInk(shot, row, list.ValueColumn() - 6);
        EXPECT_GE(ink, list.ValueColumn()) << row;
        EXPECT_LT(ink, list.ValueColumn() + 4) << row;
    }
    // Some of the heading's bold text is drawn in the frame colour.
    bool headingInk = false;
    const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
    for (int x = 0; x < 60 && !headingInk; ++x)
        for (int y = 0; y < TTabbedListBox::kItemHeight && !headingInk; ++y)
            headingInk = shot.pixelColor(origin + QPoint(x, y)) == frame;
    EXPECT_TRUE(headingInk);
}

TEST_F(TabbedListBoxTest, ScrollingLeavesNoLineCutAtTheBottom) {
    QStringList lines;
    for (int i = 0; i < 30; ++i) lines << tabbed("Label", "Value");
    list.SetItems(lines);
    const int rows = list.viewport()->height() / TTabbedListBox::kItemHeight;
    ASSERT_LT(rows * TTabbedListBox::kItemHeight, list.viewport()->height());  // room for part of a line
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 30 - rows);
    for (int scroll : {0, 30 - rows}) {
        SCOPED_TRACE(scroll);
        list.verticalScrollBar()->setValue(scroll);
        const QImage shot = list.viewport()->grab().toImage();
        for (int y = rows * TTabbedListBox::kItemHeight; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) ASSERT_GT(qGray(shot.pixel(x, y)), 200) << x << "," << y;
        EXPECT_EQ(list.RowAt(QPoint(5, 2)), scroll);
    }
}

}  // namespace
}  // namespace loopsmith
