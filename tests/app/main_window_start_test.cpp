// The window as it starts: its controls by name and place, its texts from
// the language file, the skin, and a skin file gone missing.
#include <QCheckBox>
#include <QLabel>
#include <QMenu>

#include "app/widgets/combo_box.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/progress_panel.h"
#include "app/widgets/radio_group.h"
#include "app/widgets/spin_edit.h"
#include "app/widgets/thumb_view.h"
#include "chrome/bitmap_button.h"
#include "i18n/language.h"
#include "main_window_fixture.h"

namespace loopsmith::apptest {
namespace {

using StartTest = MainWindowTest;

TEST_F(StartTest, ControlsStandWhereTheLayoutPutsThem) {
    open();
    EXPECT_EQ(window->objectName(), QStringLiteral("FrmLoopsmith"));
    EXPECT_EQ(window->size(), QSize(782, 516));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    struct Case {
        const char* name;
        QRect bounds;
    } const cases[] = {
        {"LabelMove", QRect(0, 0, 782, 112)},      {"BtnSysMinSize", QRect(694, 1, 33, 20)},
        {"BtnSysClose", QRect(727, 1, 47, 20)},    {"BtnAddImages", QRect(246, 28, 100, 82)},
        {"BtnDelImages", QRect(352, 28, 100, 82)}, {"Panel1", QRect(10, 119, 762, 153)},
        {"PanelState", QRect(256, 239, 271, 52)},  {"Panel2", QRect(10, 278, 517, 204)},
        {"BtnPlay", QRect(7, 119, 90, 82)},        {"PanelBk", QRect(106, 1, 411, 202)},
        {"SpinEditWidth", QRect(614, 306, 67, 21)}, {"SpinEditHeight", QRect(614, 330, 67, 21)},
        {"CheckBoxLockS", QRect(690, 320, 81, 39)}, {"SpinEditDelayTime", QRect(614, 358, 67, 21)},
        {"RadioGroupSize", QRect(532, 383, 239, 24)}, {"CheckBoxRemveAC", QRect(540, 409, 145, 20)},
        {"BtnSave", QRect(683, 401, 90, 85)},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the control's name to every failure in this pass of the loop, so a
        // wrong rectangle says which control it was.
        SCOPED_TRACE(c.name);
        const auto* widget = window->findChild<QWidget*>(QString::fromLatin1(c.name));
        // A fatal assertion returns from the whole test body, so one missing control also skips
        // the checks of every control after it in the table.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.bounds);
    }
    // QRect::right() is left + width - 1, so adding 1 gives the first column past the label: a
    // label at x 600 that is 89 wide has right() 688 and ends at 689.
    EXPECT_EQ(window->LabelLanguage->geometry().right() + 1, 689);
    // The save label stands under its button, the loop row taking its old place.
    EXPECT_EQ(window->LabelBtnSave->y(), 488);
    // Integer rectangle centres are rounded, so the two centres are compared within one pixel
    // rather than exactly.
    EXPECT_NEAR(window->LabelBtnSave->geometry().center().x(), window->BtnSave->geometry().center().x(), 1);
    EXPECT_EQ(window->SpinEditLoop->x(), window->ComboBoxQuality->x());
    EXPECT_EQ(window->SpinEditLoop->y(), 465);
    EXPECT_EQ(window->LabelVersion->text(), QStringLiteral("1.0.2.0"));
    // The window has not been shown, so isVisible is false for every child here; the next line
    // uses isHidden, which is true only for a widget that stays hidden when its parent is shown.
    EXPECT_FALSE(window->PanelState->isVisible());
    EXPECT_TRUE(window->DemoView->isHidden());
}

// Switches to language 1 and compares control texts with the Msg entries for their keys; a few
// texts are checked against fixed English strings instead.
TEST_F(StartTest, TextsComeFromTheLanguageFile) {
    open();
    window->SwitchLanguage(1);
    EXPECT_EQ(window->BtnPlay->text(), Msg("MS_Btn_Play"));
    // Guards the equality above, which would also pass if both the button text and the Msg lookup
    // were empty.
    EXPECT_FALSE(window->BtnPlay->text().isEmpty());
    EXPECT_EQ(window->RadioGroupSize->items(),
              QStringList({Msg("MS_Opt_Size_1"), Msg("MS_Opt_Size_2"), Msg("MS_Opt_Size_3")}));
    EXPECT_EQ(window->PM_CheckAll->text(), QStringLiteral("Check all images"));
    EXPECT_TRUE(window->BtnAddImages->toolTip().contains(QStringLiteral("Ctrl+O")));
    // The quality list says what its choices trade.
    EXPECT_TRUE(window->ComboBoxQuality->toolTip().contains(QStringLiteral("Small: a smaller file")));
    EXPECT_EQ(window->LabelLoop->text(), QStringLiteral("Loop"));
    EXPECT_EQ(window->SpinEditLoop->specialValueText(), Msg("MS_Loop_1"));
    // Menu items count from 0 and languages from 1, so item 0 is language 1 and, below, item 5 is
    // language 6.
    EXPECT_TRUE(window->LanguageItems[0]->isChecked());
    window->show();
    // The mouse click below needs a shown and exposed window; without this wait the label may not
    // yet be on screen to receive it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->LabelLanguage, Qt::LeftButton);
    EXPECT_TRUE(window->PopupMenuView->isVisible());
    window->PopupMenuView->close();
    // The menu item of the language in use changes nothing; another switches.
    window->LanguageItems[5]->trigger();
    EXPECT_EQ(LanguageNumber(), 6);
    EXPECT_TRUE(window->LanguageItems[5]->isChecked());
    window->LanguageItems[0]->trigger();
    EXPECT_EQ(LanguageNumber(), 1);
    EXPECT_EQ(window->font().pointSize(), 8);
}

// Adds the eight sample files frame0.png to frame7.png, shows the window and reads one pixel of
// its grabbed image inside the strip.
TEST_F(StartTest, ShowsTheSampleFramesInTheStrip) {
    open();
    QStringList samples;
    for (int i = 0; i < 8; ++i)
        samples << QStringLiteral(LOOPSMITH_TEST_DATA "/../../data/samples/frame%1.png").arg(i);
    addFiles(samples);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage shot = window->grab().toImage();
    // Setting LOOPSMITH_SCREENSHOT to a file path saves the grabbed image there, so the window can
    // be looked at by eye.
    if (!qEnvironmentVariableIsEmpty("LOOPSMITH_SCREENSHOT")) shot.save(qEnvironmentVariable("LOOPSMITH_SCREENSHOT"));
    ASSERT_EQ(window->Strip().ImageCount(), 8);
    // The first thumbnail's middle is not the strip's white.
    const QPoint middle = window->ThumbView->viewport()->mapTo(window.get(), QPoint(5 + 60, 6 + 50));
    EXPECT_NE(shot.pixel(middle), qRgb(255, 255, 255));
    EXPECT_TRUE(boxes.empty());
}

// Builds an application folder holding copies of the Languages and sup folders, deletes two skin
// files from sup and points the program there before the window opens.
TEST_F(StartTest, AMissingSkinFileIsReportedOnceAfterTheWindowShows) {
    const auto app = m_dir / "app";
    std::filesystem::create_directories(app);
    std::filesystem::copy(std::filesystem::path(LOOPSMITH_APP_DIR) / "Languages", app / "Languages",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(std::filesystem::path(LOOPSMITH_APP_DIR) / "sup", app / "sup",
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(app / "sup" / "Lock.dat");
    std::filesystem::remove(app / "sup" / "SupChecked_1.dat");
    SetAppPath(qpath(app));
    open();
    EXPECT_TRUE(boxes.empty());  // not before the window is shown
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes.empty(); }, 5000));
    // Hiding and showing the window again, then waiting, checks that the report is not raised a
    // second time on a later show.
    window->hide();
    window->show();
    QTest::qWait(50);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("Lock.dat")));
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("SupChecked_1.dat")));
    // The window is complete all the same: options read, language applied.
    EXPECT_EQ(window->SpinEditWidth->value(), 200);
    EXPECT_FALSE(window->BtnPlay->text().isEmpty());
    // Entries still show a mark.
    addFiles({makePng(QStringLiteral("a.png"), 40, 30)});
    EXPECT_EQ(window->Strip().ImageCount(), 1);
}

}  // namespace
}  // namespace loopsmith::apptest
