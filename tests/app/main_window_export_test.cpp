// "Save as": the notice on nothing checked, the file written, failures told
// once, the window's state while it runs, and cancelling.
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>

#include "app/widgets/combo_box.h"
#include "app/widgets/progress_panel.h"
#include "app/widgets/spin_edit.h"
#include "chrome/bitmap_button.h"
#include "i18n/language.h"
#include "main_window_fixture.h"
#include "support/write_failure.h"

namespace loopsmith::apptest {
namespace {

// Drives the window's save path from end to end. The fixture fills the strip with generated PNGs
// and replaces the save dialog with a fixed path; BtnSaveClick then starts the export, and
// waitIdle waits until Busy() returns to none. Results are read from the written file (decoded
// with giflib), from the message boxes the fixture's hook records, and from the status label and
// the controls' enabled states. An empty boxes list therefore means the save raised no box. The
// quality test also compares the window's file byte for byte with one written straight through the
// engine with the same settings.
class ExportTest : public MainWindowTest {
protected:
    // Entry i is coloured (30 * i, 90, 150), so its red channel identifies it in the decoded
    // frames: f1 is 30, f3 is 90, f4 is 120.
    void entries(int n, int side = 64) {
        open();
        QStringList files;
        for (int i = 0; i < n; ++i)
            files << makePng(QStringLiteral("f%1.png").arg(i), side, side, QColor(30 * i, 90, 150));
        addFiles(files);
    }

    // Saves through the save dialog's answer and waits for the end.
    void saveAs(const std::filesystem::path& output) {
        // The lambda captures the path by value, so it stays valid after this helper returns.
        window->SaveDialog = [output] { return qpath(output); };
        window->BtnSaveClick();
        // The assertion only ends this helper; a caller that must stop on a timeout has to check
        // for a fatal failure itself.
        ASSERT_TRUE(waitIdle());
    }
};

TEST_F(ExportTest, NothingCheckedGivesTheNoticeAndAsksForNoFile) {
    entries(2);
    setChecks({false, false});
    bool asked = false;
    // The comma operator records that the dialog was asked for, then hands back an empty name.
    window->SaveDialog = [&] { return asked = true, QString(); };
    window->ActSave->trigger();  // the button is off, the shortcut answers
    EXPECT_FALSE(asked);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Icon, QMessageBox::Information);
    EXPECT_EQ(boxes[0].Title, Msg("MS_MsgTitle_2"));
    EXPECT_EQ(boxes[0].Text, Msg("MS_Msg_2"));
}

TEST_F(ExportTest, CheckedEntriesAreWrittenInOrderAndTheBarEndsFull) {
    entries(5);
    setChecks({false, true, false, true, true});
    window->SpinEditWidth->setValue(40);
    window->SpinEditHeight->setValue(30);
    const auto output = m_dir / "out.gif";
    saveAs(output);
    EXPECT_TRUE(boxes.empty());
    // Total is the number of checked entries (3 of 5), not the strip's size; Completed equal to it
    // shows the bar ended full.
    EXPECT_EQ(window->PanelState->Total(), 3);
    EXPECT_EQ(window->PanelState->Completed(), 3);
    const test::GiflibFile gif = test::DecodeWithGiflib(test::ReadFile(output));
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    // Loop count 0 is stored for "forever", as the loop-count test below explains.
    EXPECT_EQ(gif.loopCount, 0);
    EXPECT_EQ(gif.screenWidth, 40);
    EXPECT_EQ(gif.frames[0].delayCs, 20);  // 200 ms
    // Entries 1, 3, 4: red 30, 90, 120.
    const int reds[3] = {30, 90, 120};
    for (int k = 0; k < 3; ++k) {
        const test::GiflibFrame& f = gif.frames[k];
        // The frame's middle pixel index is looked up in its palette; the tolerance of 8 allows
        // for colour quantisation.
        const TRGB c = f.colours[f.indices[f.indices.size() / 2]];
        EXPECT_NEAR(c.r, reds[k], 8) << k;
    }
    EXPECT_TRUE(window->BtnSave->isEnabled());
}

// The quality picked in the window is the one the file is written with;
// Standard is the classic file, byte for byte.
TEST_F(ExportTest, TheQualityChoiceReachesTheFile) {
    entries(3);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->SpinEditWidth->setValue(40);
    window->SpinEditHeight->setValue(30);
    struct Case {
        Qt::Key key;
        TGifQuality quality;
    } cases[] = {{Qt::Key_Down, TGifQuality::High}, {Qt::Key_Down, TGifQuality::Small}, {Qt::Key_Home, TGifQuality::Standard}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.quality));
        window->ComboBoxQuality->setFocus();
        QTest::keyClick(window->ComboBoxQuality, c.key);
        ASSERT_EQ(window->CurrentSettings().Encode.Quality, c.quality);
        const auto output = m_dir / "quality.gif";
        saveAs(output);
        ASSERT_TRUE(boxes.empty());
        test::ExpectGiflibReadsWhole(output);

        // The reference is written from the same settings and frames the window used, so any byte
        // difference comes from the window's path.
        TExportSettings settings = window->CurrentSettings();
        TImageView view;
        const auto reference = m_dir / "reference.gif";
        if (c.quality == TGifQuality::Standard) {
            EXPECT_TRUE(settings.Encode.IsClassic());
            // Standard must go through the save-and-insert path and match it byte for byte; the
            // other qualities are compared with ExportGif.
            ASSERT_EQ(ExportGifBySaveAndInsert(window->FrameList(), reference, settings, view).FramesWritten, 3);
        } else {
            ASSERT_EQ(ExportGif(window->FrameList(), reference, settings, view).FramesWritten, 3);
        }
        EXPECT_EQ(test::ReadFile(output), test::ReadFile(reference));
    }
}

// The loop count set in the window is the one the file's NETSCAPE block
// states: players show the animation once and repeat it the stored number
// of times, so N plays store N - 1, a single play stores no block, and
// "forever" stores 0.
TEST_F(ExportTest, TheLoopCountReachesTheFile) {
    entries(2);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->SpinEditLoop->text(), Msg("MS_Loop_1"));
    struct Case {
        const char* typed;
        int stored;  // -1: no NETSCAPE block
    } const cases[] = {{"3", 2}, {"1", -1}, {"65536", 65535}, {"0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        window->SpinEditLoop->setFocus();
        // Selecting first makes the typed digits replace the previous case's text instead of
        // adding to it.
        window->SpinEditLoop->selectAll();
        QTest::keyClicks(window->SpinEditLoop, QString::fromLatin1(c.typed));
        const auto output = m_dir / "loop.gif";
        saveAs(output);
        ASSERT_TRUE(boxes.empty());
        const test::GiflibFile gif = test::DecodeWithGiflib(test::ReadFile(output));
        ASSERT_TRUE(gif.ok) << gif.error;
        EXPECT_EQ(gif.frames.size(), 2u);
        EXPECT_EQ(gif.loopCount, c.stored);
    }
}

// After a save the bottom line tells what was written, in the language of
// the moment; a new save starts without it, and a failed one leaves none.
TEST_F(ExportTest, TheStatusTellsWhatTheSaveWrote) {
    entries(3);
    EXPECT_TRUE(window->LabelStatus->text().isEmpty());
    const auto output = m_dir / "out.gif";
    saveAs(output);
    // The expected size is formatted the way the status is expected to show it: the test locale,
    // one decimal, traditional 1024-based units.
    const QString size = QLocale().formattedDataSize(QFileInfo(qpath(output)).size(), 1, QLocale::DataSizeTraditionalFormat);
    const QString status = window->LabelStatus->text();
    // The part of the message before %1 is the lead, which the frame count must follow directly.
    const QString frames = Msg("MS_Save_3").section(QStringLiteral("%1"), 0, 0);
    EXPECT_TRUE(status.startsWith(frames + QStringLiteral("3"))) << status.toStdString();
    EXPECT_TRUE(status.contains(size)) << status.toStdString();
    // The status is expected to change with the language, without a new save.
    window->SwitchLanguage(3);
    EXPECT_TRUE(window->LabelStatus->text().startsWith(QStringLiteral("3 Einzelbilder gespeichert, ")))
        << window->LabelStatus->text().toStdString();

    // A save into a missing folder fails, which both raises one box and clears the earlier status.
    saveAs(m_dir / "no-such-folder" / "out.gif");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(window->LabelStatus->text().isEmpty());
}

// Shows how SaveStatusText rounds and formats its figures. 1258291 bytes is 1.2 MB and 812 ms is
// 0.8 s. 49 ms shows as 0.05 s, 61250 ms as 61.3 s, 2048 bytes as 2.0 kB and 987 as bytes. One
// frame takes the singular. The French locale switches to a decimal comma and its own units.
TEST(SaveStatus, NamesFramesSizeAndTimeInTheLocalesNumbers) {
    const QString appDir = QStringLiteral(LOOPSMITH_APP_DIR) + QLatin1Char('/');
    // The sentence comes from the loaded message table, so the table must match the locale passed
    // in.
    LoadMessageTable(appDir + LanguageFileName(1));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        int frames;
        qint64 bytes, ms;
        const char* expected;
    } const cases[] = {
        {48, 1258291, 812, "Saved 48 frames, 1.2 MB, in 0.8 s"},
        {1, 2048, 49, "Saved 1 frame, 2.0 kB, in 0.05 s"},
        {1200, 987, 61250, "Saved 1,200 frames, 987 bytes, in 61.3 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(SaveStatusText(c.frames, c.bytes, c.ms, english).toStdString(), c.expected);
    // The message table is swapped before the French case, so the words and the number format
    // change together.
    LoadMessageTable(appDir + LanguageFileName(5));
    EXPECT_EQ(SaveStatusText(48, 1258291, 812, QLocale(QLocale::French, QLocale::France)).toStdString(),
              "48 images enregistrées, 1,2 Mo, en 0,8 s");
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsToldOnce) {
    entries(2);
    saveAs(m_dir / "no-such-folder" / "out.gif");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, Msg("MS_MsgTitle_3"));
    // The text is split at %1: the message's lead comes first, then the reason, and it must end
    // with MS_Msg_11.
    const QString lead = Msg("MS_Msg_6").section(QStringLiteral("%1"), 0, 0);
    EXPECT_TRUE(boxes[0].Text.startsWith(lead));
    EXPECT_GT(boxes[0].Text.size(), lead.size());  // the reason follows
    EXPECT_TRUE(boxes[0].Text.endsWith(Msg("MS_Msg_11")));
    // A failed save must not create the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "no-such-folder"));
}

// A disk that fills during the save: the reason and that the file already
// there was left as it was, once; the list and the settings stay.
TEST_F(ExportTest, AFullDiskIsToldWithTheReasonAndTheOldFileKept) {
    entries(3);
    // Width 150 makes the file surely larger than the 1024-byte limit below.
    window->SpinEditWidth->setValue(150);
    const auto output = m_dir / "out.gif";
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    test::WriteFile(output, before);
    {
        // The limit lasts only for this block, so the checks that follow read files without it.
        test::TFileSizeLimit full(1024);
        saveAs(output);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
    // "File too large" is the system's text for writes past the file size limit, carried into the
    // box as the reason.
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("File too large"))) << boxes[0].Text.toStdString();
    EXPECT_TRUE(boxes[0].Text.endsWith(Msg("MS_Msg_10").arg(QStringLiteral("out.gif"))));
    // The file's old three bytes must still be there after the failed save.
    EXPECT_EQ(test::ReadFile(output), before);
    EXPECT_EQ(window->FrameList().size(), 3u);
    EXPECT_EQ(window->SpinEditWidth->value(), 150);
}

TEST_F(ExportTest, SkippedEntriesAreCountedAndNamedOnce) {
    entries(3);
    // The picture is deleted after it was added, so the export finds one entry it cannot read and
    // writes the other two.
    std::filesystem::remove(m_dir / "f1.png");
    const auto output = m_dir / "out.gif";
    saveAs(output);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("1")));
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("f1.png")));
    const test::GiflibFile gif = test::DecodeWithGiflib(test::ReadFile(output));
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.frames.size(), 2u);
}

TEST_F(ExportTest, WhileSavingTheListAndSettingsWaitAndCancelLeavesTheOldFile) {
    // Forty 400-pixel entries scaled to 2000 by 2000 make the save slow enough to see its busy
    // state and cancel it midway.
    entries(40, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->SpinEditWidth->setValue(2000);
    window->SpinEditHeight->setValue(2000);
    const auto output = m_dir / "old.gif";
    test::WriteFile(output, {'o', 'l', 'd'});
    window->SaveDialog = [output] { return qpath(output); };
    // BtnSaveClick is called directly rather than through saveAs, because saveAs would wait for
    // the save to end.
    window->BtnSaveClick();
    ASSERT_EQ(window->Busy(), TBusyKind::Exporting);
    EXPECT_FALSE(window->SpinEditWidth->isEnabled());
    EXPECT_FALSE(window->CheckBoxRemveAC->isEnabled());
    EXPECT_FALSE(window->ComboBoxQuality->isEnabled());
    EXPECT_FALSE(window->BtnAddImages->isEnabled());
    EXPECT_FALSE(window->BtnPlay->isEnabled());
    EXPECT_FALSE(window->BtnSave->isEnabled());
    EXPECT_FALSE(window->ActSave->isEnabled());
    // The popup menu is prepared as for entry 0, so its items' enabled states can be read during
    // the save.
    window->PreparePopupMenu1(0);
    EXPECT_FALSE(window->PM_RemoveChecked->isEnabled());
    EXPECT_FALSE(window->PM_GetSize->isEnabled());
    // Removing everything and adding a file while the save runs must both leave the strip at 40
    // entries.
    window->PM_RemoveAllClick();
    window->AddFiles({makePng("late.png", 10, 10)}, -1);
    EXPECT_EQ(window->Strip().ImageCount(), 40);

    // Waiting for one finished frame makes the cancel land while frames are being written.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->PanelState->Completed() >= 1; }, 30000));
    QTest::mouseClick(window->PanelState->findChild<QWidget*>(QStringLiteral("BtnCancelWork")), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(test::ReadFile(output), std::vector<uint8_t>({'o', 'l', 'd'}));
    // No temporary file is left beside it.
    int files = 0;
    // Only old.gif may remain; any other .gif beside it would be a temporary file left by the
    // cancelled save.
    for (const auto& item : std::filesystem::directory_iterator(m_dir)) files += item.path().extension() == ".gif";
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(window->SpinEditWidth->isEnabled());
}

}  // namespace
}  // namespace loopsmith::apptest
