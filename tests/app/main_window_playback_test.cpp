// Playback: the delay and place of the played frames, the window's state
// while playing, and a start that renders nothing.
#include <QCheckBox>
#include <array>

#include "app/widgets/image_view_widget.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/progress_panel.h"
#include "app/widgets/spin_edit.h"
#include "app/widgets/thumb_view.h"
#include "app/widgets/veil.h"
#include "chrome/bitmap_button.h"
#include "i18n/language.h"
#include "main_window_fixture.h"

namespace loopsmith::apptest {
namespace {

TEST(PlaybackDelay, IsTheSettingOverOnePointTwoRoundedHalfToEven) {
    struct Case {
        int setting, played;
    } const cases[] = {{150, 125}, {200, 167}, {10, 8}, {15, 12}, {9, 8}, {1000000, 833333}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(PlaybackDelayMs(c.setting), c.played);
    }
}

TEST(PlaybackPlace, CentredWhenSmallerFromTheTopLeftWhenLarger) {
    EXPECT_EQ(PlaceDemoViewRect(QSize(411, 202), 100, 100), QRect(155, 51, 100, 100));
    EXPECT_EQ(PlaceDemoViewRect(QSize(411, 202), 800, 600), QRect(0, 0, 411, 202));
    EXPECT_EQ(PlaceDemoViewRect(QSize(411, 202), 411, 202), QRect(0, 0, 411, 202));
    EXPECT_EQ(PlaceDemoViewRect(QSize(411, 202), 1, 203), QRect(205, 0, 1, 202));
}

class PlaybackTest : public MainWindowTest {
protected:
    void fiveEntries() {
        open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QStringList files;
        for (int i = 0; i < 5; ++i)
            files << makePng(QStringLiteral("f%1.png").arg(i), 64, 48, QColor(40 * i, 100, 200 - 40 * i));
        addFiles(files);
        setChecks({false, true, true, false, true});
    }

    bool waitPlaying() {
        return QTest::qWaitFor([this] { return window->Busy() == TBusyKind::None; }, 30000) && window->IsPlaying();
    }
};

TEST_F(PlaybackTest, PlaysTheCheckedEntriesInOrderWhileTheRestWaits) {
    fiveEntries();
    window->SpinEditWidth->setValue(100);
    window->SpinEditHeight->setValue(100);
    window->SpinEditDelayTime->setValue(150);
    const QImage before = window->PreviewView->Image();
    QTest::mouseClick(window->BtnPlay, Qt::LeftButton);
    // Rendering: nothing but the window's own buttons answers.
    EXPECT_FALSE(window->BtnPlay->isEnabled());
    EXPECT_FALSE(window->BtnSave->isEnabled());
    EXPECT_FALSE(window->BtnAddImages->isEnabled());
    EXPECT_TRUE(window->ImageDis->isVisible());
    EXPECT_EQ(window->PanelState->Total(), 3);
    ASSERT_TRUE(waitPlaying());

    EXPECT_EQ(window->DemoView->FrameCount(), 3);
    EXPECT_EQ(window->DemoView->FrameDelay(0), 125);
    EXPECT_TRUE(window->DemoView->IsPlaying());
    EXPECT_TRUE(window->DemoView->IsLooping());
    EXPECT_EQ(window->DemoView->geometry(), QRect(155, 51, 100, 100));
    EXPECT_EQ(window->DemoView->CellSize(), QSize(99, 99));
    EXPECT_TRUE(window->DemoView->isVisible());
    EXPECT_FALSE(window->PreviewView->isVisible());
    // Frames 1, 2 and 4 in that order: their colours tell them apart.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const int entry = std::array{1, 2, 4}[k];
        const QImage& frame = window->DemoView->FrameImage(k);
        const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        EXPECT_NEAR(middle.red(), 40 * entry, 2);
    }
    EXPECT_EQ(window->BtnPlay->text(), Msg("MS_Btn_Stop"));
    EXPECT_TRUE(window->BtnPlay->isEnabled());
    EXPECT_FALSE(window->ThumbView->isEnabled());
    EXPECT_FALSE(window->SpinEditWidth->isEnabled());
    EXPECT_FALSE(window->CheckBoxShowPrev->isEnabled());
    EXPECT_FALSE(window->BtnSave->isEnabled());
    EXPECT_FALSE(window->ActSave->isEnabled());
    EXPECT_TRUE(window->ImageDis->isVisible());
    // The language switch keeps the caption that matches the state.
    window->SwitchLanguage(LanguageNumber());
    EXPECT_EQ(window->BtnPlay->text(), Msg("MS_Btn_Stop"));

    QTest::mouseClick(window->BtnPlay, Qt::LeftButton);
    EXPECT_FALSE(window->IsPlaying());
    EXPECT_EQ(window->DemoView->FrameCount(), 0);
    EXPECT_FALSE(window->DemoView->isVisible());
    EXPECT_TRUE(window->PreviewView->isVisible());
    EXPECT_EQ(window->PreviewView->Image(), before);
    EXPECT_EQ(window->BtnPlay->text(), Msg("MS_Btn_Play"));
    EXPECT_FALSE(window->ImageDis->isVisible());
    EXPECT_TRUE(window->ThumbView->isEnabled());
    EXPECT_TRUE(window->BtnSave->isEnabled());
}

TEST_F(PlaybackTest, TheShortestDelayIsShownForTenMilliseconds) {
    fiveEntries();
    window->SpinEditDelayTime->setValue(10);
    window->BtnPlayClick();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(window->DemoView->FrameDelay(0), 10);
    window->BtnPlayClick();
    // A second start renders anew.
    window->EntryRec(0).Checked = true;
    window->BtnPlayClick();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(window->DemoView->FrameCount(), 4);
    window->BtnPlayClick();
}

TEST_F(PlaybackTest, NothingRenderedBringsBackTheStoppedState) {
    fiveEntries();
    setChecks({false, true, false, false, false});
    std::filesystem::remove(m_dir / "f1.png");
    window->BtnPlayClick();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(window->IsPlaying());
    EXPECT_TRUE(window->BtnPlay->isEnabled());
    EXPECT_EQ(window->BtnPlay->text(), Msg("MS_Btn_Play"));
    EXPECT_TRUE(window->PreviewView->isVisible());
    EXPECT_FALSE(window->DemoView->isVisible());
    EXPECT_FALSE(window->ImageDis->isVisible());
    EXPECT_TRUE(window->ThumbView->isEnabled());
    EXPECT_TRUE(window->BtnAddImages->isEnabled());
    EXPECT_TRUE(window->SpinEditWidth->isEnabled());
    EXPECT_FALSE(window->PanelState->isVisible());
}

}  // namespace
}  // namespace loopsmith::apptest
