// The add-mode dialog: its layout, the add mode each choice gives and the
// insert picker, driven like a user would and through the modal wrapper.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "app/add_image_dialog.h"
#include "app/widgets/thumb_view.h"
#include "chrome/app_path.h"
#include "chrome/bitmap_button.h"

namespace loopsmith {
namespace {

class AddImageDialogTest : public testing::Test {
protected:
    // The dialog reads its language file and background image beside the program. The path is
    // cleared afterwards, so later tests start without it.
    void SetUp() override { SetAppPath(QStringLiteral(LOOPSMITH_APP_DIR)); }
    void TearDown() override { SetAppPath(QString()); }

    // n entries, each a picture of its own size so copies can be told apart.
    void fillMain(int n) {
        // Entry i is (200 + i) by 100 pixels, so entry 3 is 203 wide, and OriginalWidth identifies
        // which entry a copy came from.
        for (int i = 0; i < n; ++i) main.SetPicture(main.AppendImage(), TRaster(200 + i, 100, px24RGB));
    }

    // The strip the dialog reads its entries and selection from; each test fills it itself.
    TThumbStrip main;
};

TEST_F(AddImageDialogTest, LayoutTextsAndStartState) {
    TFrmAddImage dialog(main);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("FrmAddImage"));
    EXPECT_EQ(dialog.size(), QSize(452, 286));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    struct Case {
        QWidget* widget;
        QRect bounds;  // an empty size checks the position only
    } const kCases[] = {
        {dialog.Label1, QRect(26, 48, 0, 0)},           {dialog.RadioButton1, QRect(24, 72, 0, 0)},
        {dialog.RadioButton3, QRect(24, 96, 0, 0)},     {dialog.RadioButton2, QRect(24, 120, 0, 0)},
        {dialog.Panel1, QRect(109, 124, 318, 114)},     {dialog.BtnOk, QRect(257, 251, 79, 23)},
        {dialog.BtnCancel, QRect(349, 251, 79, 23)},    {dialog.BtnSysClose, QRect(389, 1, 47, 20)},
        {dialog.LabelMove, QRect(0, 0, 452, 32)},       {dialog.ImageBk, QRect(0, 0, 452, 286)},
    };
    // The position is always checked, and the size only where the case gives one.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->pos(), c.bounds.topLeft());
        if (!c.bounds.size().isEmpty()) {
            EXPECT_EQ(c.widget->size(), c.bounds.size());
        }
    }
    // Texts come from the language file beside the program.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add image files"));
    // The band it is dragged by names it.
    EXPECT_EQ(dialog.LabelMove->text().trimmed(), dialog.windowTitle());
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("How do you want to add image files?"));
    EXPECT_EQ(dialog.RadioButton2->text(), QStringLiteral("Insert at ..."));
    EXPECT_EQ(dialog.BtnOk->text(), QStringLiteral("&Ok"));
    EXPECT_EQ(dialog.BtnSysClose->toolTip(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog.Label1->font().bold());
    EXPECT_FALSE(dialog.ImageBk->pixmap().isNull());
    EXPECT_TRUE(dialog.BtnOk->isDefault());

    // The start state: append is chosen, and the picker is hidden and still empty.
    EXPECT_TRUE(dialog.RadioButton1->isChecked());
    EXPECT_TRUE(dialog.Panel1->isHidden());
    EXPECT_EQ(dialog.PickerStrip().ImageCount(), 0);
    // A pitch of 82 for an 80-pixel thumbnail leaves a 2-pixel gap, the same +2 used in the scroll
    // test below.
    EXPECT_EQ(dialog.PickerStrip().ThumbWidth(), 80);
    EXPECT_EQ(dialog.PickerStrip().CellPitchX(), 82);
}

TEST_F(AddImageDialogTest, EachChoiceGivesItsAddMode) {
    struct Case {
        const char* name;
        int mainEntries;
        int mainSelected;
        const char* radio;
        int dialogResult;
        int expected;
    } const kCases[] = {
        {"append", 4, 2, "RadioButton1", QDialog::Accepted, kAddAppend},
        {"replace", 4, 2, "RadioButton3", QDialog::Accepted, kAddReplace},
        {"insert, untouched picker: main selection", 4, 2, "RadioButton2", QDialog::Accepted, 2},
        {"insert, nothing selected in main: first", 4, -1, "RadioButton2", QDialog::Accepted, 0},
        {"insert into an empty list appends", 0, -1, "RadioButton2", QDialog::Accepted, kAddAppend},
        {"cancel", 4, 2, "RadioButton3", QDialog::Rejected, kAddCancelled},
        {"cancel while inserting", 4, 2, "RadioButton2", QDialog::Rejected, kAddCancelled},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The fixture's strip is shared by all cases, so each case clears and refills it.
        main.Clear();
        fillMain(c.mainEntries);
        main.SetSelectedIndex(c.mainSelected);
        TFrmAddImage dialog(main);
        auto* radio = dialog.findChild<QRadioButton*>(QString::fromLatin1(c.radio));
        ASSERT_NE(radio, nullptr);
        // The click lands 6 pixels from the left, on the indicator, at half the button's height.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
        EXPECT_TRUE(radio->isChecked());
        EXPECT_EQ(dialog.AddModeFor(c.dialogResult), c.expected);
    }
}

TEST_F(AddImageDialogTest, PickerIsFilledOnceWithNumberedCopiesAndShownOnlyForInsert) {
    fillMain(5);
    main.SetSelectedIndex(3);
    TFrmAddImage dialog(main);
    dialog.show();
    // "tag" reads 0 before insert is first chosen and 1 after, marking that the picker has been
    // filled.
    EXPECT_EQ(dialog.ThumbView->property("tag").toInt(), 0);
    dialog.RadioButton2->setChecked(true);
    EXPECT_EQ(dialog.ThumbView->property("tag").toInt(), 1);
    EXPECT_TRUE(dialog.Panel1->isVisible());

    TThumbStrip& picker = dialog.PickerStrip();
    ASSERT_EQ(picker.ImageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Copies are numbered from 1. Each stored image is 80 wide, while OriginalWidth carries
        // the main entry's stored width.
        EXPECT_EQ(picker.InfoText(i), std::to_string(i + 1));
        // A copy of the main thumbnail, brought to the picker's 80 x 80 box.
        EXPECT_EQ(picker.StoredImageWidth(i), 80);
        EXPECT_EQ(picker.Entry(i).OriginalWidth, main.StoredImageWidth(i));
    }
    // The main selection (3) is carried over as the only selected copy.
    EXPECT_EQ(picker.SelectedIndex(), 3);
    EXPECT_EQ(picker.MultiSelectedCount(), 1);

    // A click in the picker chooses where to insert.
    const int x = picker.CellOriginX(1) + 40 - dialog.ThumbView->HorizontalScrollPosition();
    QTest::mouseClick(dialog.ThumbView->viewport(), Qt::LeftButton, {}, QPoint(x, picker.CellOriginY(1) + 40));
    EXPECT_EQ(picker.SelectedIndex(), 1);
    EXPECT_EQ(dialog.AddModeFor(QDialog::Accepted), 1);

    // Away and back: hidden, then shown as it was, not filled again.
    main.SetPicture(main.AppendImage(), TRaster(10, 10, px24RGB));
    dialog.RadioButton3->setChecked(true);
    EXPECT_FALSE(dialog.Panel1->isVisible());
    dialog.RadioButton2->setChecked(true);
    EXPECT_TRUE(dialog.Panel1->isVisible());
    EXPECT_EQ(picker.ImageCount(), 5);
    EXPECT_EQ(picker.SelectedIndex(), 1);
}

// In a long list the picker opens with the entry it will insert before in
// its middle (or as near as the ends allow), measured by the width it shows,
// not by the placeholder width it had while hidden.
TEST_F(AddImageDialogTest, PickerOpensWithTheSelectedEntryInItsMiddle) {
    // Forty entries make the strip wider than the panel. Selections 0, 21 and 39 cover the clamp
    // at the start, a true middle, and the clamp at the end.
    fillMain(40);
    for (int selected : {0, 21, 39}) {
        SCOPED_TRACE(selected);
        main.SetSelectedIndex(selected);
        TFrmAddImage dialog(main);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.RadioButton2, Qt::LeftButton, {}, QPoint(6, dialog.RadioButton2->height() / 2));
        const TThumbStrip& picker = dialog.PickerStrip();
        ASSERT_EQ(picker.SelectedIndex(), selected);
        const TThumbView& view = *dialog.ThumbView;
        const int shown = view.viewport()->width();
        // last is the largest scroll position: the last cell's right edge, plus the 2-pixel gap,
        // minus the shown width. middle puts the selected cell's centre at the viewport's centre.
        // For selection 0, middle is negative and clamps to 0.
        const int last = picker.CellOriginX(picker.ImageCount() - 1) + picker.ThumbWidth() + 2 - shown;
        const int middle = picker.CellOriginX(selected) + picker.ThumbWidth() / 2 - shown / 2;
        // The shown width equals the panel's width, so the centring used the visible width and not
        // the hidden placeholder.
        EXPECT_EQ(shown, dialog.Panel1->width());
        EXPECT_EQ(view.HorizontalScrollPosition(), std::clamp(middle, 0, last));
    }
}

// Runs `drive` on the add-mode dialog once it is up, then ShowAddModeDialog.
int showAndDrive(TThumbStrip& main, const std::function<void(TFrmAddImage&)>& drive) {
    // The timer fires every 10 ms while the modal loop runs. The flag makes drive run only once.
    bool driven = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // activeModalWidget is a TFrmAddImage only once ShowAddModeDialog has the dialog up. Until
        // then the tick does nothing.
        auto* dialog = qobject_cast<TFrmAddImage*>(QApplication::activeModalWidget());
        if (!dialog || driven) return;
        driven = true;
        drive(*dialog);
    });
    timer.start();
    // ShowAddModeDialog blocks in its modal loop, and the timer's ticks run inside it. The timer
    // and flag live on this stack until it returns.
    return ShowAddModeDialog(main, nullptr);
}

TEST_F(AddImageDialogTest, ModalDialogAnswersByTheButtonThatClosedIt) {
    fillMain(3);
    main.SetSelectedIndex(1);
    // Ok after replace gives kAddReplace. Return on Ok with insert chosen gives the main
    // selection, 1. The system close button, Escape and Cancel each give kAddCancelled, even with
    // a choice made.
    EXPECT_EQ(showAndDrive(main,
                           [](TFrmAddImage& d) {
                               QTest::mouseClick(d.RadioButton3, Qt::LeftButton, {}, QPoint(6, 8));
                               QTest::mouseClick(d.BtnOk, Qt::LeftButton);
                           }),
              kAddReplace);
    EXPECT_EQ(showAndDrive(main,
                           [](TFrmAddImage& d) {
                               d.RadioButton2->setChecked(true);
                               QTest::keyClick(d.BtnOk, Qt::Key_Return);
                           }),
              1);
    EXPECT_EQ(showAndDrive(main,
                           [](TFrmAddImage& d) {
                               d.RadioButton3->setChecked(true);
                               QTest::mouseClick(d.BtnSysClose, Qt::LeftButton);
                           }),
              kAddCancelled);
    EXPECT_EQ(showAndDrive(main, [](TFrmAddImage& d) { QTest::keyClick(&d, Qt::Key_Escape); }), kAddCancelled);
    EXPECT_EQ(showAndDrive(main, [](TFrmAddImage& d) { QTest::mouseClick(d.BtnCancel, Qt::LeftButton); }),
              kAddCancelled);
}

}  // namespace
}  // namespace loopsmith
