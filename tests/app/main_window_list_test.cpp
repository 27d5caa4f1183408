// The frame list: drawing of an entry, the check mark's hit area, the menus'
// enabled states, dragging, removal and the keyboard commands.
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "app/widgets/spin_edit.h"
#include "app/widgets/thumb_view.h"
#include "chrome/bitmap_button.h"
#include "main_window_fixture.h"

namespace loopsmith::apptest {
namespace {

// Checks the strip's geometry helpers and the window's handling of the strip. The free tests cover
// SmallThumbRect and IsMarkHit on their own. FrameListTest drives a shown window through mouse
// presses, drag callbacks, the scroll timer, popup menu preparation and keys. Clicks go to the
// thumb view's viewport in client coordinates, so points are taken from a cell's origin minus the
// scroll positions. Entry records and params counts are checked along with captions, to show they
// move and vanish together with their entries.
TEST(SmallThumbRect, SmallPicturesAreCentredAtTheirOwnSizeLargeOnesKeepTheArea) {
    struct Case {
        int w, h;
        QRect expected;
    } const cases[] = {
        {40, 30, QRect(40, 35, 40, 30)},
        {41, 31, QRect(40, 34, 41, 31)},  // 39.5 and 34.5: halves to even
        {43, 33, QRect(38, 34, 43, 33)},  // 38.5 and 33.5
        {119, 99, QRect(0, 0, 119, 99)},  // 0.5: to even
        {120, 90, QRect(0, 0, 120, 100)},
        {60, 100, QRect(0, 0, 120, 100)},
    };
    // In a 120 by 100 area, a picture smaller in both sides keeps its size and is centred. For
    // 40x30 the offsets are (120-40)/2 = 40 and (100-30)/2 = 35, and halves round to even. A
    // picture as wide or as tall as the area, like 120x90 or 60x100, gets the whole area.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(SmallThumbRect(QRect(0, 0, 120, 100), c.w, c.h), c.expected);
    }
}

TEST(MarkHit, SeventeenAcrossAndNineteenUpFromTheCellsBottomLeft) {
    struct Case {
        int dx, dy;
        bool hit;
    } const cases[] = {
        {0, 120, true}, {16, 110, true}, {17, 110, false}, {-1, 110, false},
        {5, 102, true}, {5, 101, false}, {5, 121, false}, {16, 102, true},
    };
    // Hits are dx 0 to 16 and dy 102 to 120: 17 columns and 19 rows. dx 17, dx -1, dy 101 and dy
    // 121 fall just outside.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        EXPECT_EQ(IsMarkHit(c.dx, c.dy), c.hit);
    }
}

class FrameListTest : public MainWindowTest {
protected:
    // n entries, captions "e0.png" ... with distinct colours.
    void fill(int n) {
        open();
        QStringList files;
        for (int i = 0; i < n; ++i)
            files << makePng(QStringLiteral("e%1.png").arg(i), 40, 30, QColor(10 * i, 200 - 10 * i, 90));
        addFiles(files);
        ASSERT_EQ(window->Strip().ImageCount(), n);
        // Shown, so the strip's viewport has its real size.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The client point at (dx, dy) from entry i's cell origin.
    QPoint cellPoint(int i, int dx, int dy) const {
        TThumbView& view = *window->ThumbView;
        return QPoint(window->Strip().CellOriginX(i) - view.HorizontalScrollPosition() + dx,
                      window->Strip().CellOriginY(i) - view.VerticalScrollPosition() + dy);
    }

    // A full press and release, which is what the click and menu handlers need.
    void press(QPoint client, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(window->ThumbView->viewport(), button, Qt::NoModifier, client);
        QTest::mouseRelease(window->ThumbView->viewport(), button, Qt::NoModifier, client);
    }
};

TEST_F(FrameListTest, EntryDrawingPutsTheMarkCaptionAndSmallThumbnailInPlace) {
    fill(1);
    QImage canvas(200, 200, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QRect rect(0, 0, 120, 120);
    // The call draws entry 0's mark and caption at origin (20, 30). It returns in rect the area
    // the thumbnail should take, which for a 40x30 picture is the centred rect from the
    // SmallThumbRect cases.
    window->ThumbViewBeforeImageDrawEx(painter, 0, 20, 30, rect);
    painter.end();
    EXPECT_EQ(rect, QRect(40, 35, 40, 30));
    // The mark's square starts 18 pixels above the cell's bottom, at its left.
    const QImage& mark = window->CheckedMark();
    ASSERT_FALSE(mark.isNull());
    // The mark is drawn 16 pixels square; only its centre pixel is compared, which allows for
    // scaling differences at the edges.
    const QImage drawn = canvas.copy(20, 30 + 102, 16, 16);
    EXPECT_EQ(drawn.pixel(8, 8), mark.scaled(16, 16).convertToFormat(QImage::Format_RGB32).pixel(8, 8));
    // Some caption ink lies in the band right of the mark.
    bool ink = false;
    // The band is the mark's rows from x 36 onward; any pixel darker than mid grey counts as
    // caption ink.
    for (int y = 30 + 102; y < 30 + 118 && !ink; ++y)
        for (int x = 20 + 16; x < 20 + 118 && !ink; ++x) ink = qGray(canvas.pixel(x, y)) < 128;
    EXPECT_TRUE(ink);
}

TEST_F(FrameListTest, ClickOnTheMarkTogglesItWithoutSelectingAndStartsNoDrag) {
    fill(3);
    window->Strip().SetSelectedIndex(2);
    // (16, 102) is the hit area's top-right corner, so the press toggles entry 1 and leaves the
    // selection on entry 2.
    press(cellPoint(1, 16, 102));
    EXPECT_FALSE(window->EntryRec(1).Checked);
    EXPECT_EQ(window->Strip().SelectedIndex(), 2);
    EXPECT_EQ(window->Strip().MultiSelectedCount(), 1);
    // Moving on with the button held after a toggle does not drag.
    QTest::mousePress(window->ThumbView->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(0, 16, 110));
    QMouseEvent move(QEvent::MouseMove, QPointF(cellPoint(0, 40, 60)), QPointF(), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window->ThumbView->viewport(), &move);
    EXPECT_FALSE(window->ThumbView->IsDragging());
    QTest::mouseRelease(window->ThumbView->viewport(), Qt::LeftButton, Qt::NoModifier, cellPoint(0, 40, 60));
    EXPECT_FALSE(window->EntryRec(0).Checked);

    // Just outside the hit area: a plain click that selects.
    press(cellPoint(1, 17, 110));
    EXPECT_FALSE(window->EntryRec(1).Checked);
    EXPECT_EQ(window->Strip().SelectedIndex(), 1);
    // (5, 101) is one pixel above the hit area, so the press selects entry 2 and leaves its check
    // on.
    press(cellPoint(2, 5, 101));
    EXPECT_TRUE(window->EntryRec(2).Checked);
}

TEST_F(FrameListTest, UncheckingEveryEntryDisablesTheOutputControls) {
    fill(2);
    EXPECT_TRUE(window->BtnSave->isEnabled());
    // (3, 110) is inside the mark, so each press unchecks its entry; with none checked, saving,
    // playing and sizing have nothing to work on.
    press(cellPoint(0, 3, 110));
    press(cellPoint(1, 3, 110));
    EXPECT_FALSE(window->BtnSave->isEnabled());
    EXPECT_FALSE(window->BtnPlay->isEnabled());
    EXPECT_FALSE(window->SpinEditWidth->isEnabled());
    EXPECT_TRUE(window->PreviewImage().Bitmap().IsEmpty());
}

TEST_F(FrameListTest, MenusAreEnabledByTheCheckedAndSelectedCounts) {
    fill(4);
    struct Case {
        const char* name;
        std::vector<bool> checks;
        std::vector<int> selected;
        int under;  // entry under the mouse
        // under -1 stands for empty space: size and properties need an entry under the mouse, and
        // the selection items need a selection. "Check all" is off when all are checked, and
        // "remove unchecked" is off when none is unchecked.
        bool checkAll, checkSel, uncheckAll, uncheckSel, removeChecked, removeUnchecked, getSize;
    } const cases[] = {
        {"AllCheckedThreeSelected", {1, 1, 1, 1}, {0, 1, 2}, 1, false, false, true, true, true, false, true},
        {"NoneChecked", {0, 0, 0, 0}, {1}, 1, true, true, false, false, false, true, true},
        {"MixedEmptySpace", {1, 0, 1, 0}, {}, -1, true, false, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i) window->EntryRec(i).Checked = c.checks[i];
        window->Strip().DeselectAll();
        for (int i : c.selected) window->Strip().AddToSelection(i);
        window->PreparePopupMenu1(c.under);
        EXPECT_EQ(window->PM_CheckAll->isEnabled(), c.checkAll);
        EXPECT_EQ(window->PM_CheckSel->isEnabled(), c.checkSel);
        EXPECT_EQ(window->PM_UncheckAll->isEnabled(), c.uncheckAll);
        EXPECT_EQ(window->PM_UncheckSel->isEnabled(), c.uncheckSel);
        EXPECT_EQ(window->PM_RemoveChecked->isEnabled(), c.removeChecked);
        EXPECT_EQ(window->PM_RemoveChecked2->isEnabled(), c.removeChecked);
        EXPECT_EQ(window->PM_RemoveUnchecked->isEnabled(), c.removeUnchecked);
        EXPECT_EQ(window->PM_RemoveUnchecked2->isEnabled(), c.removeUnchecked);
        EXPECT_TRUE(window->PM_RemoveAll->isEnabled());
        EXPECT_EQ(window->PM_GetSize->isEnabled(), c.getSize);
        EXPECT_EQ(window->PM_Properties->isEnabled(), c.getSize);
    }
}

TEST_F(FrameListTest, RightPressOpensTheMenuForTheEntryUnderTheMouse) {
    fill(3);
    // The press at (60, 40) lies inside entry 2's cell, and the menu item carries that index as
    // its data.
    press(cellPoint(2, 60, 40), Qt::RightButton);
    EXPECT_EQ(window->PM_GetSize->data().toInt(), 2);
    EXPECT_TRUE(window->PM_GetSize->isEnabled());
    // The right press opens the menu without selecting the entry.
    EXPECT_EQ(window->Strip().MultiSelectedCount(), 0);  // consumed: no selection
    window->PopupMenu1->close();
    // Near the viewport's right edge, past the three cells, no entry is under the mouse.
    press(QPoint(window->ThumbView->viewport()->width() - 3, 60), Qt::RightButton);
    EXPECT_FALSE(window->PM_GetSize->isEnabled());
    EXPECT_FALSE(window->PM_Properties->isEnabled());
    window->PopupMenu1->close();
}

TEST_F(FrameListTest, DraggingTwoEntriesOntoPointFourPutsThemAfterTheNextTwo) {
    fill(6);
    window->Strip().SetSelectedIndex(0);
    window->Strip().AddToSelection(1);
    // Onto one of the dragged entries: refused.
    EXPECT_FALSE(window->ThumbViewDragOver(1, 300));
    // Drop point 4 means before e4. With e0 and e1 taken out, the result is e2, e3, e0, e1, e4,
    // e5. The x of 300 keeps away from the scrolling edges.
    EXPECT_TRUE(window->ThumbViewDragOver(4, 300));
    window->ThumbViewDragDrop(4);
    window->ThumbViewEndDrag();
    EXPECT_EQ(captions(), QStringList({"e2.png", "e3.png", "e0.png", "e1.png", "e4.png", "e5.png"}));
    // Records travel with their entries.
    EXPECT_EQ(window->Strip().InfoText(2), qpath(m_dir / "e0.png").toStdString());
    // The moved entries stay selected at their new positions 2 and 3.
    EXPECT_TRUE(window->Strip().IsSelected(2) && window->Strip().IsSelected(3));
    // Past the last entry is a place too; with nothing selected nothing is.
    EXPECT_TRUE(window->ThumbViewDragOver(6, 300));
    window->Strip().DeselectAll();
    EXPECT_FALSE(window->ThumbViewDragOver(4, 300));
}

TEST_F(FrameListTest, DraggingNearAnEdgeScrollsOneCellPerTick) {
    fill(20);
    TThumbView& view = *window->ThumbView;
    view.SetHorizontalScrollPosition(1000);
    window->Strip().SetSelectedIndex(0);
    // x 16 lies in the left edge zone. The timer then ticks every 200 ms, and direction 1 moves
    // toward the start by one 120-pixel cell, from 1000 to 880.
    EXPECT_TRUE(window->ThumbViewDragOver(3, 16));
    EXPECT_TRUE(window->TimerScr->isActive());
    EXPECT_EQ(window->TimerScr->interval(), 200);
    EXPECT_EQ(window->DragScrollDir(), 1);
    window->TimerScrTimer();
    EXPECT_EQ(view.HorizontalScrollPosition(), 880);
    // At the right edge the direction flips, and one tick moves the position back by one cell to
    // 1000.
    window->ThumbViewDragOver(3, view.viewport()->width() - 16);
    EXPECT_EQ(window->DragScrollDir(), -1);
    window->TimerScrTimer();
    EXPECT_EQ(view.HorizontalScrollPosition(), 1000);
    // Moving back to the middle stops the timer.
    window->ThumbViewDragOver(3, 300);
    EXPECT_FALSE(window->TimerScr->isActive());
    // Toward the start it stops at the start.
    window->ThumbViewDragOver(3, 2);
    // From 1000, eight ticks of 120 reach 40; the later ticks are clamped at 0, so twelve are more
    // than enough.
    for (int tick = 0; tick < 12; ++tick) window->TimerScrTimer();
    EXPECT_EQ(view.HorizontalScrollPosition(), 0);
    window->ThumbViewEndDrag();
    EXPECT_FALSE(window->TimerScr->isActive());
}

TEST_F(FrameListTest, RemovalAsksFirstAndKeepsRecordsInStep) {
    fill(5);
    setChecks({true, false, true, false, true});
    // The question is answered No: one box with Yes and No buttons is asked, and nothing is
    // removed.
    answer = QMessageBox::No;
    window->PM_RemoveCheckedClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Icon, QMessageBox::Question);
    EXPECT_EQ(boxes[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(window->Strip().ImageCount(), 5);

    answer = QMessageBox::Yes;
    window->PM_RemoveCheckedClick();
    // Removing the checked entries 0, 2 and 4 leaves e1 and e3, with the params count following at
    // 2.
    EXPECT_EQ(captions(), QStringList({"e1.png", "e3.png"}));
    EXPECT_EQ(window->MultiIO().EntryParamsCount(), 2);
    // Nothing checked is left: the preview is blank, the output controls off.
    EXPECT_TRUE(window->PreviewImage().Bitmap().IsEmpty());
    EXPECT_FALSE(window->BtnSave->isEnabled());

    // Removing the unchecked entries takes the last two, so the strip is empty and "remove all"
    // has nothing left to act on.
    window->PM_RemoveUncheckedClick();
    EXPECT_EQ(window->Strip().ImageCount(), 0);
    EXPECT_FALSE(window->PM_RemoveAll2->isEnabled());
}

TEST_F(FrameListTest, RemoveAllFromTheButtonsMenu) {
    fill(3);
    // The delete button opens its own menu; with every entry checked, "remove unchecked" is off
    // there too.
    QTest::mouseClick(window->BtnDelImages, Qt::LeftButton);
    EXPECT_TRUE(window->PopupMenu2->isVisible());
    EXPECT_FALSE(window->PM_RemoveUnchecked2->isEnabled());
    window->PopupMenu2->close();
    window->PM_RemoveAll2->trigger();
    EXPECT_EQ(window->Strip().ImageCount(), 0);
    EXPECT_EQ(window->MultiIO().EntryParamsCount(), 0);
}

TEST_F(FrameListTest, KeyboardSelectsTogglesAndRemoves) {
    fill(4);
    window->activateWindow();
    window->ThumbView->setFocus();
    // Ctrl+A selects all four entries.
    QTest::keyClick(window->ThumbView, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window->Strip().MultiSelectedCount(), 4);
    window->Strip().SetSelectedIndex(1);
    window->Strip().AddToSelection(3);
    // Space toggles the checks of the selected entries 1 and 3 and leaves the others alone.
    QTest::keyClick(window->ThumbView, Qt::Key_Space);
    EXPECT_FALSE(window->EntryRec(1).Checked);
    EXPECT_FALSE(window->EntryRec(3).Checked);
    EXPECT_TRUE(window->EntryRec(0).Checked);
    // Delete asks once; the default answer Yes removes the selected entries 1 and 3 and their
    // params.
    QTest::keyClick(window->ThumbView, Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(captions(), QStringList({"e0.png", "e2.png"}));
    EXPECT_EQ(window->MultiIO().EntryParamsCount(), 2);
}

}  // namespace
}  // namespace loopsmith::apptest
