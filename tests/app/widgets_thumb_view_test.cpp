// The thumbnail strip on screen, driven the way the window drives it: mouse
// and keyboard through QTest, drags through the events Qt would deliver.
#include <QApplication>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/widgets/thumb_view.h"

namespace loopsmith {
namespace {

// Cell origins sit kPitch apart, starting at (kLeft, kTop). The picture area is 120 wide (the
// default thumbRect is 0,0,120,120), which leaves a 5-pixel gap between cells.
constexpr int kPitch = 125;
constexpr int kLeft = 5;
constexpr int kTop = 6;

TRaster solid(int w, int h, TRGB c) {
    TRaster r(w, h, px24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) r.SetPixelRGB(x, y, c);
    return r;
}

// A 400 x 153 view holds a single row of cells; the scroll test relies on that.
class ThumbViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(400, 153);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The appends are wrapped in LockUpdate/UnlockUpdate so the view is updated once for the
    // batch. AppendImage returns the new entry's index, which SetPicture then fills.
    void fill(int count, TRaster picture = solid(120, 90, MakeRGB(200, 30, 30))) {
        strip.LockUpdate();
        for (int i = 0; i < count; ++i) strip.SetPicture(strip.AppendImage(), picture);
        strip.UnlockUpdate();
    }

    QWidget* viewport() { return view.viewport(); }

    // Centre of entry i's picture area, in client coordinates.
    QPoint cellPoint(int index, int dx = 60, int dy = 50) {
        // content x minus the scroll position gives the client x; for example index 2 at scroll
        // 250 gives 5 + 250 + 60 - 250 = 65.
        return QPoint(kLeft + kPitch * index + dx - view.HorizontalScrollPosition(), kTop + dy);
    }

    // A set makes the comparison independent of the order in which the strip lists the selected
    // entries.
    std::set<int> selection() const {
        const auto& s = strip.MultiSelectedIndices();
        return std::set<int>(s.begin(), s.end());
    }

    // The event reports `buttons` as held, which is what the move hooks test for when they start a
    // drag.
    void sendMove(QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent move(QEvent::MouseMove, pos, viewport()->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }

    QImage grab() { return viewport()->grab().toImage(); }

    // The strip is declared before the view that is given it, so it is constructed first and
    // destroyed last.
    TThumbStrip strip;
    TThumbView view{strip};
};

TEST_F(ThumbViewTest, HitTestsFollowTheScrollPosition) {
    fill(10);
    // The content is kLeft plus ten pitches wide, so the largest scroll is that width minus the
    // viewport width.
    const int maxScroll = kLeft + 10 * kPitch - viewport()->width();
    const struct {
        int scroll, x, y, image, inserting;
    } kCases[] = {
        {0, 5, 6, 0, 0},            // the first cell's corner
        {0, 124, 50, 0, 0},         // the first cell's last column
        {0, 127, 50, -1, 1},        // in the spacing after it
        {0, 130, 50, 1, 1},         //
        {0, 60, 130, -1, 0},        // below the cells
        {250, 10, 60, 2, 2},        // content x 260
        {250, 380, 60, 5, 5},       // content x 630
        {maxScroll, viewport()->width() - 1, 60, -1, 10},  // past the last cell: capped at the count
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "scroll " << c.scroll << " at " << c.x << "," << c.y);
        view.SetHorizontalScrollPosition(c.scroll);
        ASSERT_EQ(view.HorizontalScrollPosition(), c.scroll);
        EXPECT_EQ(view.ImageAtPosition(c.x, c.y), c.image);
        EXPECT_EQ(view.InsertingPoint(c.x, c.y), c.inserting);
    }
}

TEST_F(ThumbViewTest, ScrollPositionsStayInTheirRange) {
    fill(10);
    view.SetHorizontalScrollPosition(100000);
    EXPECT_EQ(view.HorizontalScrollPosition(), kLeft + 10 * kPitch - viewport()->width());
    view.SetHorizontalScrollPosition(-7);
    EXPECT_EQ(view.HorizontalScrollPosition(), 0);
    // With only one row there is no vertical range, so 50 is limited to 0.
    view.SetVerticalScrollPosition(50);  // one row fits
    EXPECT_EQ(view.VerticalScrollPosition(), 0);

    // The wheel moves the one row sideways, a cell per notch.
    view.SetHorizontalScrollPosition(300);
    // -240 is two wheel notches of 120, and each notch moves one pitch to the right: 300 + 250.
    QWheelEvent wheel(QPointF(50, 50), viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport(), &wheel);
    EXPECT_EQ(view.HorizontalScrollPosition(), 300 + 2 * kPitch);

    // Entries leaving the model shrink the range.
    view.SetHorizontalScrollPosition(100000);
    // Two entries remain, 255 pixels of content, which fits in the viewport, so the scroll falls
    // back to 0.
    for (int i = 0; i < 8; ++i) strip.DeleteImage(0);
    EXPECT_EQ(view.HorizontalScrollPosition(), 0);
    strip.Clear();
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
}

TEST_F(ThumbViewTest, CentreSelectedPutsTheEntryInTheMiddle) {
    fill(30);
    strip.SetSelectedIndex(20);
    view.CentreSelected();
    // Entry 20's centre is at content x 5 + 2500 + 60; the scroll puts that at half the viewport
    // width.
    EXPECT_EQ(view.HorizontalScrollPosition(), kLeft + 20 * kPitch + 60 - viewport()->width() / 2);
    strip.SetSelectedIndex(0);
    view.CentreSelected();
    // For entry 0 the same formula would go negative, so the scroll is limited to 0.
    EXPECT_EQ(view.HorizontalScrollPosition(), 0);
}

TEST_F(ThumbViewTest, BeforeDrawHookGetsTheCellOriginAndMovesThePicture) {
    fill(3, solid(40, 30, MakeRGB(255, 0, 0)));
    view.SetHorizontalScrollPosition(0);
    std::vector<std::pair<int, QPoint>> origins;
    // The hook gets the cell origin in client coordinates and a thumbRect relative to that origin;
    // changing thumbRect moves where the picture is drawn.
    view.OnBeforeImageDraw = [&](QPainter&, int index, int cellLeft, int cellTop, QRect& thumbRect) {
        origins.emplace_back(index, QPoint(cellLeft, cellTop));
        EXPECT_EQ(thumbRect, QRect(0, 0, 120, 120));
        if (index == 1) thumbRect = QRect(10, 20, 40, 30);
    };
    const QImage image = grab();
    ASSERT_FALSE(origins.empty());
    for (const auto& [index, origin] : origins) EXPECT_EQ(origin, QPoint(kLeft + kPitch * index, kTop)) << index;

    const QColor red(255, 0, 0);
    const QPoint cell1(kLeft + kPitch, kTop);
    // Entry 1 exactly where the hook put it.
    EXPECT_EQ(image.pixelColor(cell1 + QPoint(10, 20)), red);
    EXPECT_EQ(image.pixelColor(cell1 + QPoint(49, 49)), red);
    EXPECT_NE(image.pixelColor(cell1 + QPoint(9, 35)), red);
    EXPECT_NE(image.pixelColor(cell1 + QPoint(50, 35)), red);
    EXPECT_NE(image.pixelColor(cell1 + QPoint(30, 50)), red);
    // Entry 0 with the untouched rectangle: centred at its own size.
    const QPoint cell0(kLeft, kTop);
    // 40 x 30 centred in 120 x 120 starts at (40, 45) and ends at (79, 74).
    EXPECT_EQ(image.pixelColor(cell0 + QPoint(40, 45)), red);
    EXPECT_EQ(image.pixelColor(cell0 + QPoint(79, 74)), red);
    EXPECT_NE(image.pixelColor(cell0 + QPoint(39, 45)), red);
    EXPECT_NE(image.pixelColor(cell0 + QPoint(80, 74)), red);
}

TEST_F(ThumbViewTest, LargePicturesShrinkIntoTheRectangle) {
    fill(1, solid(120, 120, MakeRGB(0, 0, 255)));
    // setBottom(99) leaves a 120 x 100 rectangle, so the 120 x 120 picture shrinks to 100 x 100
    // and is centred across at x 10..109, y 0..99.
    view.OnBeforeImageDraw = [](QPainter&, int, int, int, QRect& thumbRect) { thumbRect.setBottom(99); };
    const QImage image = grab();
    const QPoint cell(kLeft, kTop);
    // 120 x 120 into 120 x 100: 100 x 100, centred across.
    EXPECT_EQ(image.pixelColor(cell + QPoint(60, 1)), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(cell + QPoint(10, 50)), QColor(0, 0, 255));
    EXPECT_NE(image.pixelColor(cell + QPoint(8, 50)), QColor(0, 0, 255));
    EXPECT_NE(image.pixelColor(cell + QPoint(60, 101)), QColor(0, 0, 255));
}

TEST_F(ThumbViewTest, SelectionFrameSurroundsSelectedCellsOnly) {
    fill(2);
    strip.SetSelectedIndex(0);
    const QImage image = grab();
    // The frame is drawn 2 pixels outside the selected cell: x 3 on the left, x 126 on the right
    // (the cell ends at 124), and y 4 above.
    EXPECT_EQ(image.pixelColor(kLeft - 2, kTop + 60), TThumbView::SelectionColor());
    EXPECT_EQ(image.pixelColor(kLeft + 121, kTop + 60), TThumbView::SelectionColor());
    EXPECT_EQ(image.pixelColor(kLeft + 60, kTop - 2), TThumbView::SelectionColor());
    // Two pixels left of the unselected cell 1 stay white.
    EXPECT_EQ(image.pixelColor(kLeft + kPitch - 2, kTop + 60), QColor(Qt::white));
}

TEST_F(ThumbViewTest, OnlyVisibleEntriesArePainted) {
    fill(3000, solid(8, 8, MakeRGB(0, 0, 0)));
    // Scroll 125000 is content x 125000, which is inside cell 999 ((125000 - 5) / 125 rounds down
    // to 999). So nothing below 999 should be drawn, and nothing beyond the cells that fit across
    // the viewport plus one partial cell.
    view.SetHorizontalScrollPosition(1000 * kPitch);
    std::set<int> drawn;
    view.OnBeforeImageDraw = [&](QPainter&, int index, int, int, QRect&) { drawn.insert(index); };
    grab();
    ASSERT_FALSE(drawn.empty());
    EXPECT_GE(*drawn.begin(), 999);
    EXPECT_LE(*drawn.rbegin(), 1000 + viewport()->width() / kPitch + 1);
}

TEST_F(ThumbViewTest, ClicksSelectOneToggleWithCtrlAndExtendWithShift) {
    fill(6);
    const struct {
        const char* name;
        int index;  // -1: empty space below the cells
        Qt::KeyboardModifiers modifiers;
        std::set<int> expected;
        int current;
    } kSteps[] = {
        {"click", 1, Qt::NoModifier, {1}, 1},
        {"ctrl adds", 4, Qt::ControlModifier, {1, 4}, 4},
        {"ctrl removes", 1, Qt::ControlModifier, {4}, 4},
        {"shift range from the anchor", 2, Qt::ShiftModifier, {1, 2}, 2},
        {"click narrows", 3, Qt::NoModifier, {3}, 3},
        {"shift backwards", 0, Qt::ShiftModifier, {0, 1, 2, 3}, 0},
        {"ctrl+shift keeps the rest", 5, Qt::ControlModifier | Qt::ShiftModifier, {0, 1, 2, 3, 4, 5}, 5},
        {"empty space deselects", -1, Qt::NoModifier, {}, -1},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.name);
        // y 140 is below the cells, which end at y 125.
        const QPoint at = s.index >= 0 ? cellPoint(s.index) : QPoint(60, 140);
        QTest::mouseClick(viewport(), Qt::LeftButton, s.modifiers, at);
        EXPECT_EQ(selection(), s.expected);
        EXPECT_EQ(strip.SelectedIndex(), s.current);
    }
}

TEST_F(ThumbViewTest, PressOnASelectedEntryKeepsTheSelectionUntilRelease) {
    fill(4);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(0));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, cellPoint(2));
    // Pressing on an entry that is already selected keeps the whole selection, and only the
    // release narrows it to the pressed entry.
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(0));
    EXPECT_EQ(selection(), (std::set<int>{0, 2}));  // still draggable together
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(0));
    EXPECT_EQ(selection(), (std::set<int>{0}));
}

TEST_F(ThumbViewTest, ConsumedPressChangesNothingAndStartsNoDrag) {
    fill(3);
    strip.SetSelectedIndex(2);
    QPoint seen;
    // The window's check-mark area: the lower left corner of a cell.
    view.OnMouseDown = [&](QPoint client, Qt::MouseButton button, Qt::MouseButtons, Qt::KeyboardModifiers) {
        seen = client;
        const int i = view.ImageAtPosition(client.x(), client.y());
        // The press counts as consumed when it is within 16 pixels of the left edge of its cell,
        // measured in content coordinates.
        return button == Qt::LeftButton && i >= 0 && client.x() + view.HorizontalScrollPosition() - strip.CellOriginX(i) <= 16;
    };
    bool pressConsumed = false;
    view.OnMouseMove = [&](QPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers) {
        if (!pressConsumed && (buttons & Qt::LeftButton)) view.BeginDrag(false, 2);
    };
    // (13, 116) is 8 pixels into cell 0, so OnMouseDown returns true and the selection stays at
    // {2}. The move hook checks pressConsumed, so no drag starts.
    const QPoint mark = cellPoint(0, 8, 110);
    pressConsumed = true;
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, mark);
    EXPECT_EQ(seen, mark);
    sendMove(mark + QPoint(30, 0), Qt::LeftButton);
    EXPECT_FALSE(view.IsDragging());
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, mark + QPoint(30, 0));
    EXPECT_EQ(selection(), (std::set<int>{2}));

    // The same press beside the mark is the strip's.
    pressConsumed = false;
    // 40 pixels into the cell the hook returns false and the press selects entry 0.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(0, 40, 110));
    EXPECT_EQ(selection(), (std::set<int>{0}));
}

TEST_F(ThumbViewTest, DragReleasedBeforeTheThresholdEndsUndropped) {
    fill(3);
    std::vector<bool> ends;
    // The hook ends the drag itself, which is why IsDragging is false after the release.
    view.OnEndDrag = [&](bool dropped) {
        ends.push_back(dropped);
        view.EndDrag();
    };
    view.OnMouseMove = [&](QPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers) {
        if (buttons & Qt::LeftButton) view.BeginDrag(false, 2);
    };
    const QPoint at = cellPoint(1);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // A one-pixel move already starts the drag through the hook; releasing before it passes the
    // threshold ends it with dropped = false.
    sendMove(at + QPoint(1, 1), Qt::LeftButton);
    EXPECT_TRUE(view.IsDragging());
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(1, 1));
    EXPECT_FALSE(view.IsDragging());
    EXPECT_EQ(ends, std::vector<bool>{false});
    EXPECT_EQ(selection(), (std::set<int>{1}));
}

// Each event is sent straight to the viewport, and whether it was accepted is returned.
class ThumbViewDropTest : public ThumbViewTest {
protected:
    // What Qt delivers while a drag enters, passes over and ends on the
    // viewport; moves and drops only reach a widget that took the entering.
    bool dragEnter(QPoint at, const QMimeData* data) {
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        return enter.isAccepted();
    }
    bool dragOver(QPoint at, const QMimeData* data) {
        QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        return move.isAccepted();
    }
    bool drop(QPoint at, const QMimeData* data) {
        QDropEvent event(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
        return event.isAccepted();
    }
    // Each entry's original position, read back from its delay.
    std::vector<int> order() const {
        std::vector<int> result;
        for (int i = 0; i < strip.ImageCount(); ++i) result.push_back(strip.ImageDelay(i));
        return result;
    }
};

TEST_F(ThumbViewDropTest, InternalDropReachesTheHooksWithTheInsertingPoint) {
    fill(6);
    for (int i = 0; i < 6; ++i) strip.SetImageDelay(i, i);
    strip.SetSelectedIndex(0);
    strip.AddToSelection(1);
    view.SetHorizontalScrollPosition(250);
    std::vector<int> overPoints;
    // An inserting point on a selected entry (limited to the last index) is refused, except for
    // the end position.
    view.OnDragOver = [&](int point, int) {
        overPoints.push_back(point);
        return !strip.IsSelected(std::min(point, strip.ImageCount() - 1)) || point == strip.ImageCount();
    };
    view.OnDragDrop = [&](int point, int) { strip.MoveSelectedImagesTo(point); };
    const auto data = view.CreateDragData();

    // At scroll 250 cellPoint(1) is client x -60, content x 190, which gives inserting point 1.
    ASSERT_TRUE(dragEnter(cellPoint(1), data.get()));
    EXPECT_FALSE(dragOver(cellPoint(1), data.get())) << "over a dragged entry";
    EXPECT_EQ(overPoints.back(), 1);
    // Client x 265 is content x 515, 10 pixels into cell 4, so the inserting point is 4. Moving
    // the selected 0 and 1 there gives the order 2, 3, 0, 1, 4, 5.
    const QPoint target = cellPoint(4, 10);
    EXPECT_TRUE(dragOver(target, data.get()));
    EXPECT_EQ(overPoints.back(), 4);
    EXPECT_TRUE(drop(target, data.get()));
    EXPECT_EQ(order(), (std::vector<int>{2, 3, 0, 1, 4, 5}));
}

TEST_F(ThumbViewDropTest, DragsFromElsewhereAreRefused) {
    fill(3);
    bool called = false;
    view.OnDragOver = [&](int, int) { return called = true; };
    view.OnDragDrop = [&](int, int) { called = true; };
    TThumbStrip otherStrip;
    TThumbView other(otherStrip);
    const auto foreign = other.CreateDragData();
    QMimeData text;
    text.setText("entry 1");
    // Data from another view and plain text are both refused at every stage, so neither hook is
    // ever called.
    for (const QMimeData* data : {static_cast<const QMimeData*>(foreign.get()), static_cast<const QMimeData*>(&text)}) {
        EXPECT_FALSE(dragEnter(cellPoint(1), data));
        EXPECT_FALSE(dragOver(cellPoint(1), data));
        EXPECT_FALSE(drop(cellPoint(1), data));
    }
    EXPECT_FALSE(called);
}

TEST_F(ThumbViewDropTest, DroppedFilesArriveWithTheirInsertingPoint) {
    fill(3);
    std::vector<std::pair<QStringList, int>> drops;
    view.OnFilesDropped = [&](const QStringList& paths, int point) { drops.emplace_back(paths, point); };
    QMimeData files;
    // Only local files pass; the https URL is dropped from the list that is delivered.
    files.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl("https://example.org/b.png"), QUrl::fromLocalFile("/tmp/c d.gif")});
    ASSERT_TRUE(dragEnter(cellPoint(1), &files));
    EXPECT_TRUE(dragOver(cellPoint(1), &files));
    EXPECT_TRUE(drop(cellPoint(1, 10), &files));
    ASSERT_TRUE(dragEnter(cellPoint(1), &files));
    // Past the last of three entries the inserting point is the count, 3.
    EXPECT_TRUE(drop(QPoint(viewport()->width() - 2, 60), &files));  // past the last entry

    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/b.png")});
    // A list with no local file is refused.
    EXPECT_FALSE(dragEnter(cellPoint(0), &remote));
    EXPECT_FALSE(drop(cellPoint(0), &remote));

    // With drops turned off, even local files are refused, so only the two earlier drops are
    // recorded.
    view.setAcceptDrops(false);  // the window's switch
    EXPECT_FALSE(dragEnter(cellPoint(0), &files));
    EXPECT_FALSE(drop(cellPoint(0), &files));

    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].first, (QStringList{"/tmp/a.png", "/tmp/c d.gif"}));
    EXPECT_EQ(drops[0].second, 1);
    EXPECT_EQ(drops[1].second, 3);
}

TEST_F(ThumbViewTest, KeysMoveAndExtendTheSelection) {
    fill(5);
    view.setFocus();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::set<int> expected;
    } kSteps[] = {
        {Qt::Key_Right, Qt::NoModifier, {0}},  // nothing selected: the first
        {Qt::Key_Right, Qt::NoModifier, {1}},
        {Qt::Key_Right, Qt::ShiftModifier, {1, 2}},
        {Qt::Key_End, Qt::NoModifier, {4}},
        {Qt::Key_Right, Qt::NoModifier, {4}},  // stays at the end
        {Qt::Key_Left, Qt::ShiftModifier, {3, 4}},
        {Qt::Key_Home, Qt::ShiftModifier, {0, 1, 2, 3, 4}},
        {Qt::Key_Home, Qt::NoModifier, {0}},
        {Qt::Key_Left, Qt::NoModifier, {0}},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(testing::Message() << "key " << s.key);
        QTest::keyClick(&view, s.key, s.modifiers);
        EXPECT_EQ(selection(), s.expected);
    }
}

TEST_F(ThumbViewTest, KeyboardSelectionScrollsIntoView) {
    fill(20);
    view.setFocus();
    // End scrolls as far as the range allows, and Home goes back to 0.
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.HorizontalScrollPosition(), view.horizontalScrollBar()->maximum());
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.HorizontalScrollPosition(), 0);
}

TEST_F(ThumbViewTest, HintShowsWhileEnabled) {
    fill(2);
    view.SetHintText("/photos/a.png");
    const QPoint at = cellPoint(0);
    QHelpEvent help(QEvent::ToolTip, at, viewport()->mapToGlobal(at));
    view.SetShowHint(true);
    // The ToolTip event is sent directly, so the text can be read back at once.
    QApplication::sendEvent(viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "/photos/a.png");
    view.SetShowHint(false);
    QApplication::sendEvent(viewport(), &help);
    // With hints off the same event must not keep a tooltip open; the wait lets it close.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

}  // namespace
}  // namespace loopsmith
