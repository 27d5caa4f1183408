// The small platform controls: radio group, spin edit tag, progress panel,
// veil and the preview view.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/widgets/image_view_widget.h"
#include "app/widgets/progress_panel.h"
#include "app/widgets/radio_group.h"
#include "app/widgets/spin_edit.h"
#include "app/widgets/veil.h"

namespace loopsmith {
namespace {

// Each test starts from a shown group holding three items; the disabled-group test expects that
// nothing is selected yet (index -1).
class RadioGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The items are set through the Qt property system by name, so this also needs "items" to
        // be a registered property; a later test reads it back the same way.
        group.setProperty("items", QStringList{"Stretch", "Fit", "Cut"});
        group.resize(239, 24);
        group.show();
    }
    TRadioGroup group{nullptr, 4};
};

// Out-of-range indices are limited: 7 and 3 give the last index 2, and any negative value gives -1
// (no selection). Every case also checks that one button is checked for a valid index and none for
// -1.
TEST_F(RadioGroupTest, ItemIndexIsLimitedToTheItems) {
    const struct {
        int set, expected;
    } kCases[] = {{1, 1}, {7, 2}, {-3, -1}, {0, 0}, {3, 2}, {-1, -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.set);
        group.SetItemIndex(c.set);
        EXPECT_EQ(group.ItemIndex(), c.expected);
        int checked = 0;
        // A bool adds as 0 or 1, so this counts the checked buttons.
        for (QRadioButton* b : group.findChildren<QRadioButton*>()) checked += b->isChecked();
        EXPECT_EQ(checked, c.expected >= 0 ? 1 : 0);
    }
}

// 2 is a change and is signalled; 9 is limited to 2, which is already current, so nothing is sent;
// -1 is a change again. That gives two signals, carrying 2 and -1.
TEST_F(RadioGroupTest, ChangesAreSignalledOnce) {
    QSignalSpy spy(&group, &TRadioGroup::itemIndexChanged);
    group.SetItemIndex(2);
    group.SetItemIndex(9);  // limited to 2: no change
    group.SetItemIndex(-1);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 2);
    EXPECT_EQ(spy[1][0].toInt(), -1);
}

TEST_F(RadioGroupTest, ClickingAButtonSelectsItsItem) {
    QSignalSpy spy(&group, &TRadioGroup::itemIndexChanged);
    QRadioButton* fit = nullptr;
    for (QRadioButton* b : group.findChildren<QRadioButton*>())
        if (b->text() == "Fit") fit = b;
    ASSERT_NE(fit, nullptr);
    QTest::mouseClick(fit, Qt::LeftButton);
    EXPECT_EQ(group.ItemIndex(), 1);
    // Clicking a radio button that is already checked leaves it checked; the single spied signal
    // shows that the repeat sends no second change.
    QTest::mouseClick(fit, Qt::LeftButton);  // a second click keeps it
    EXPECT_EQ(group.ItemIndex(), 1);
    EXPECT_TRUE(fit->isChecked());
    EXPECT_EQ(spy.count(), 1);
}

// Same-length items keep index 2 and three buttons. With only two items, index 2 is out of range
// and the group is expected to clear to -1, not to limit to 1 as SetItemIndex does.
TEST_F(RadioGroupTest, NewItemsKeepButtonsAndAValidIndex) {
    group.SetItemIndex(2);
    group.setProperty("items", QStringList{"Estirar", "Ajustar", "Cortar"});
    EXPECT_EQ(group.property("items").toStringList(), (QStringList{"Estirar", "Ajustar", "Cortar"}));
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_EQ(group.findChildren<QRadioButton*>().size(), 3);
    group.setItems({"One", "Two"});
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(group.findChildren<QRadioButton*>().size(), 2);
}

// While the group is disabled, its buttons are disabled too, so the click selects nothing and the
// index stays at the fixture's -1.
TEST_F(RadioGroupTest, DisablingTheGroupDisablesItsButtons) {
    group.setEnabled(false);
    for (QRadioButton* b : group.findChildren<QRadioButton*>()) EXPECT_FALSE(b->isEnabled());
    QTest::mouseClick(group.findChildren<QRadioButton*>().first(), Qt::LeftButton);
    EXPECT_EQ(group.ItemIndex(), -1);
}

TEST(WidgetsSpinEdit, TagIsAPropertyByName) {
    TSpinEdit spin;
    EXPECT_EQ(spin.tag(), 0);
    // QObject::setProperty returns true only for a property declared to the meta-object, so this
    // proves tag is a real property and not a dynamic one.
    EXPECT_TRUE(spin.setProperty("tag", -1));
    EXPECT_EQ(spin.tag(), -1);
    EXPECT_EQ(spin.property("tag").toInt(), -1);
}

TEST(WidgetsProgressPanel, BarEndsFullAndCountsAreLimited) {
    TProgressPanel panel;
    auto* bar = panel.findChild<QProgressBar*>("ProgressBar1");
    ASSERT_NE(bar, nullptr);
    // A new total starts the bar at its minimum; the four completions then bring it to its
    // maximum.
    panel.SetTotal(4);
    EXPECT_EQ(bar->value(), bar->minimum());
    for (int i = 1; i <= 4; ++i) panel.SetCompleted(i);
    EXPECT_EQ(bar->value(), bar->maximum());
    // 9 exceeds the total of 4 and is limited to it.
    panel.SetCompleted(9);
    EXPECT_EQ(panel.Completed(), 4);
    EXPECT_EQ(bar->value(), bar->maximum());
    // No work at all: an empty bar, not a busy indicator.
    panel.SetTotal(0);
    // QProgressBar shows a busy indicator when minimum and maximum are both 0, so a zero total
    // must still leave a non-empty range.
    EXPECT_LT(bar->minimum(), bar->maximum());
    EXPECT_EQ(bar->value(), bar->minimum());
}

TEST(WidgetsProgressPanel, ChildrenSitApartAndCancelIsSignalled) {
    TProgressPanel panel;
    EXPECT_EQ(panel.size(), QSize(271, 52));
    auto* label = panel.findChild<QLabel*>("LabelWait");
    auto* bar = panel.findChild<QProgressBar*>("ProgressBar1");
    auto* cancel = panel.findChild<QPushButton*>("BtnCancelWork");
    ASSERT_TRUE(label && bar && cancel);
    EXPECT_EQ(label->text(), "Processing......");
    // The panel is fixed at 271 x 52 with the bar at x 30..248, y 28..38; the cancel button has to
    // fit inside the panel without touching the bar or the label.
    EXPECT_EQ(bar->geometry(), QRect(30, 28, 219, 11));
    EXPECT_FALSE(cancel->geometry().intersects(bar->geometry()));
    EXPECT_FALSE(cancel->geometry().intersects(label->geometry()));
    EXPECT_TRUE(panel.rect().contains(cancel->geometry()));
    panel.SetCancelText("Abbrechen");
    EXPECT_EQ(cancel->text(), "Abbrechen");
    QSignalSpy spy(&panel, &TProgressPanel::cancelRequested);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

TEST(WidgetsVeil, CoversItsParentInHalfTransparentGreyAndTakesClicks) {
    QWidget parent;
    parent.resize(200, 100);
    // A black parent makes the veil's blend measurable: 217 at alpha 128 over 0 gives about 217 *
    // 128 / 255 = 109.
    parent.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    parent.setPalette(palette);
    QPushButton button("under", &parent);
    button.setGeometry(10, 10, 80, 30);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    TVeil veil(&parent);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The veil is created hidden and is only shown by show().
    EXPECT_FALSE(veil.isVisible());
    veil.show();
    EXPECT_EQ(veil.geometry(), parent.rect());
    // After the parent grows to 300 x 150 the veil still matches it, so it follows the parent's
    // size.
    parent.resize(300, 150);
    EXPECT_EQ(veil.geometry(), parent.rect());

    // (217, 217, 217) at alpha 128 over black.
    const QColor seen = parent.grab().toImage().pixelColor(150, 120);
    // (150, 120) lies only in the area added by the resize, so this also checks that the veil
    // covers the grown part. Equal channels mean grey.
    EXPECT_NEAR(seen.red(), 109, 2);
    EXPECT_EQ(seen.red(), seen.green());
    EXPECT_EQ(seen.green(), seen.blue());

    // (40, 20) on the veil is over the button (10..89, 10..39); the veil takes the click, so the
    // button never sees it.
    QTest::mouseClick(&veil, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
    EXPECT_EQ(clicks.count(), 0);
    veil.hide();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(WidgetsImageView, PicturesAreCentredAndShrunkNeverEnlarged) {
    TImageViewWidget view;
    view.resize(411, 202);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QImage small(41, 20, QImage::Format_RGB32);
    small.fill(Qt::red);
    // 41 x 20 in 411 x 202 is not enlarged: left 185, top 91, so red spans x 185..225 and y
    // 91..110 on a white background.
    view.SetImage(small);
    QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(185, 91), QColor(Qt::red));   // left (411-41)/2, top (202-20)/2
    EXPECT_EQ(shown.pixelColor(225, 110), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(184, 91), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(226, 110), QColor(Qt::white));

    // 822 x 101 halves to 411 x 50 (50.5 truncated), top (202 - 50) / 2 = 76, so rows 76..125 are
    // blue: row 101 is inside and row 70 is above.
    TRaster wide(822, 101, px24RGB);  // twice the width: shown 411 x 50
    for (int y = 0; y < wide.Height(); ++y)
        for (int x = 0; x < wide.Width(); ++x) wide.SetPixelRGB(x, y, MakeRGB(0, 0, 255));
    view.SetImage(wide);
    shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(0, 101), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(410, 101), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(200, 70), QColor(Qt::white));

    // After Blank the view is plain white.
    view.Blank();
    EXPECT_TRUE(view.IsBlank());
    EXPECT_EQ(view.grab().toImage().pixelColor(200, 101), QColor(Qt::white));
}

}  // namespace
}  // namespace loopsmith
