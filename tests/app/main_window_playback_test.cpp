// Playback: each frame's delay is the one it is saved with, playing starts
// with the first frame rendered, what is held stays within its bound over
// loops, Stop ends the rendering, and entries that fail are left out and
// told once.
#include <QCheckBox>
#include <array>
#include <map>

#include "app/jobs/render_job.h"
#include "app/widgets/image_view_widget.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/progress_panel.h"
#include "app/widgets/spin_edit.h"
#include "app/widgets/thumb_view.h"
#include "app/widgets/veil.h"
#include "chrome/bitmap_button.h"
#include "gif/gif_animation_writer.h"
#include "i18n/language.h"
#include "main_window_fixture.h"

namespace loopsmith::apptest {
namespace {

// Each case traces the rules PlaybackDelayMs keeps. An own delay wins everywhere, even 0. Frame 0
// otherwise takes the setting. A later frame takes the listed source delay, or else the delay read
// from the file times ten (7 hundredths plays 70). A setting is played as it is saved in
// hundredths: 125 is 12.5, which rounds to even 12 and plays as 120, while 1.5 rounds to 2 and
// plays as 20.
TEST(PlaybackDelay, IsTheDelayTheEntryIsSavedWith) {
    struct Case {
        const char* name;
        // own is the entry's DelayMs, listedSourceMs its SourceDelayMs, and readSourceCs the
        // file's delay in hundredths; setting is the spin value, k the frame's position and played
        // the expected milliseconds.
        std::optional<int32_t> own, listedSourceMs, readSourceCs;
        int setting, k, played;
    } const cases[] = {
        {"the setting, first frame", {}, {}, {}, 150, 0, 150},
        {"the setting, later frame", {}, {}, {}, 150, 4, 150},
        {"a GIF frame keeps its delay after the first", {}, 90, 9, 150, 1, 90},
        {"the delay read from the file when the list has none", {}, {}, 7, 150, 2, 70},
        {"the first frame follows the setting, not its source", {}, 90, 9, 150, 0, 150},
        {"an own delay wins over the source", 40, 90, 9, 150, 3, 40},
        {"an own delay wins as the first frame", 40, {}, {}, 150, 0, 40},
        {"an own delay of 0 stays 0", 0, {}, {}, 150, 1, 0},
        {"no more five sixths: 10 ms plays 10", {}, {}, {}, 10, 0, 10},
        // The file stores hundredths, halves to even.
        {"125 ms is saved as 12 hundredths", {}, {}, {}, 125, 0, 120},
        {"15 ms is saved as 2 hundredths", {}, {}, {}, 15, 0, 20},
        {"the largest setting", {}, {}, {}, 1000000, 0, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameEntryRec rec;
        rec.DelayMs = c.own;
        rec.SourceDelayMs = c.listedSourceMs;
        EXPECT_EQ(PlaybackDelayMs(rec, c.readSourceCs, c.setting, c.k), c.played);
    }
}

// Each axis is placed on its own. A 100 x 100 picture fits the 411 x 202 area, so it is centred at
// ((411 - 100) / 2, (202 - 100) / 2) = (155, 51), the half being dropped. In the last case the
// width of 1 is centred at 205, while the height of 203 is too tall, so it starts at 0 and is cut
// to 202.
TEST(PlaybackPlace, CentredWhenSmallerFromTheTopLeftWhenLarger) {
    EXPECT_EQ(PlaceDemoViewRect(QSize(411, 202), 100, 100), QRect(155, 51, 100, 100));
    EXPECT_EQ(PlaceDemoViewRect(QSize(411, 202), 800, 600), QRect(0, 0, 411, 202));
    EXPECT_EQ(PlaceDemoViewRect(QSize(411, 202), 411, 202), QRect(0, 0, 411, 202));
    EXPECT_EQ(PlaceDemoViewRect(QSize(411, 202), 1, 203), QRect(205, 0, 1, 202));
}

// Adds to MainWindowTest the helpers that make entries, start playback and record, through
// frameShown, what the playback view shows and holds.
class PlaybackTest : public MainWindowTest {
protected:
    // Opens a window only when none exists, so a test may call open() itself first, and waits for
    // exposure so that the geometry and visibility checks see a real layout.
    void shown() {
        if (!window) open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // `n` entries of one colour each, told apart by their red: 10 * i.
    void colouredEntries(int n, int side = 64) {
        // The red channel is 10 * i, and playAndWatch compares each shown frame against that
        // value. With n at most 25, the blue of 250 - 10 * i stays non-negative.
        shown();
        QStringList files;
        for (int i = 0; i < n; ++i)
            files << makePng(QStringLiteral("f%1.png").arg(i), side, side, QColor(10 * i, 100, 250 - 10 * i));
        addFiles(files);
    }

    // Entries 1, 2 and 4 are checked, so three frames play. Their red channels are 40, 80 and 160,
    // which the first playback test uses to tell them apart.
    void fiveEntries() {
        shown();
        QStringList files;
        for (int i = 0; i < 5; ++i)
            files << makePng(QStringLiteral("f%1.png").arg(i), 64, 48, QColor(40 * i, 100, 200 - 40 * i));
        addFiles(files);
        setChecks({false, true, true, false, true});
    }

    // An animation of 16 x 12 frames with these delays, in hundredths.
    QString makeGif(const std::string& name, const std::vector<int>& delaysCs) {
        const auto path = m_dir / name;
        // The params object is reused across frames, so GifDelay is set again before each
        // AddFrame, and each frame is written with its own delay.
        TGifAnimationWriter writer(path);
        TIOParams params;
        for (size_t k = 0; k < delaysCs.size(); ++k) {
            const TRaster image = test::MakeRGBRaster(16, 12, [&](int x, int y) {
                // A red of 60 * k marks frame k. The x and y gradients reach 150 and 110 at most,
                // so they stay within a byte.
                return MakeRGB(uint8_t(60 * k), uint8_t(x * 10), uint8_t(y * 10));
            });
            params.GifDelay = delaysCs[k];
            // The abort flag is never set, so no frame is cancelled.
            bool abort = false;
            TProgressContext ctx(abort);
            writer.AddFrame(image, params, ctx);
        }
        // Finish completes the file before its path is returned for addFiles to read.
        writer.Finish();
        return qpath(path);
    }

    // Returns false when the busy state has not cleared within 30 s, and also when it has cleared
    // but the window is not playing. The second case covers a render that ends with nothing to
    // show.
    bool waitPlaying() {
        return QTest::qWaitFor([this] { return window->Busy() == TBusyKind::None; }, 30000) && window->IsPlaying();
    }

    // Every frame has arrived in the view.
    bool waitHeld(int frames) {
        // Requires an exact count, so it also fails if the view holds more frames than expected.
        return QTest::qWaitFor([&] { return window->DemoView->HeldFrames() == frames; }, 30000);
    }

    // Play, and the frames shown until `count` have been, each checked
    // against its entry's colour as it is shown; what the view held at each
    // is kept.
    struct TWatch {
        // Indices in the order frameShown reported them.
        std::vector<int> order;
        // Counts the shown frames that were missing or whose middle red differed from 10 * k by
        // more than 2.
        int wrongPictures = 0;
        // The largest HeldFrames value seen at any shown frame.
        int mostHeld = 0;
        // The largest HeldBytes value seen at any shown frame.
        int64_t mostBytes = 0;
    };
    // The lambda captures seen by reference, so it is disconnected before seen is returned.
    // Without that, a later frameShown would write into a dead local.
    TWatch playAndWatch(int count) {
        TWatch seen;
        const auto connection = QObject::connect(window->DemoView, &TPlaybackView::frameShown, [&](int k) {
            seen.order.push_back(k);
            const QImage& frame = window->DemoView->FrameImage(k);
            const QColor middle = frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
            // The index k is checked against the colour colouredEntries gave entry k. In the
            // failing-entry test the order skips 2, so k follows the entry and not a count of
            // shown frames.
            if (frame.isNull() || std::abs(middle.red() - 10 * k) > 2) ++seen.wrongPictures;
            seen.mostHeld = std::max(seen.mostHeld, window->DemoView->HeldFrames());
            seen.mostBytes = std::max(seen.mostBytes, window->DemoView->HeldBytes());
        });
        // The wait's result is ignored. If it times out, seen.order is short and the caller's
        // comparison of the order fails instead.
        window->BtnPlayClick();
        (void)QTest::qWaitFor([&] { return static_cast<int>(seen.order.size()) >= count; }, 60000);
        QObject::disconnect(connection);
        return seen;
    }

    // Gives the order expected over repeated loops, for example loops(3, 7) = 0, 1, 2, 0, 1, 2, 0.
    static std::vector<int> loops(int n, int count) {
        std::vector<int> order;
        for (int i = 0; i < count; ++i) order.push_back(i % n);
        return order;
    }

    // Counts the TRenderJob objects still parented to the window. The stop test uses this to see
    // the worker gone.
    int renderJobsLeft() const { return static_cast<int>(window->findChildren<TRenderJob*>().size()); }
};

TEST_F(PlaybackTest, PlaysTheCheckedEntriesInOrderWhileTheRestWaits) {
    fiveEntries();
    window->SpinEditWidth->setValue(100);
    window->SpinEditHeight->setValue(100);
    window->SpinEditDelayTime->setValue(150);
    const QImage before = window->PreviewView->Image();
    QTest::mouseClick(window->BtnPlay, Qt::LeftButton);
    // Until the first frame is in: nothing but the window's own buttons answers.
    EXPECT_FALSE(window->BtnPlay->isEnabled());
    EXPECT_FALSE(window->BtnSave->isEnabled());
    EXPECT_FALSE(window->BtnAddImages->isEnabled());
    EXPECT_TRUE(window->ImageDis->isVisible());
    // Three entries are checked, so the progress panel counts three.
    EXPECT_EQ(window->PanelState->Total(), 3);
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(waitHeld(3));

    EXPECT_EQ(window->DemoView->FrameCount(), 3);
    EXPECT_EQ(window->DemoView->FrameDelay(0), 150);
    EXPECT_TRUE(window->DemoView->IsPlaying());
    EXPECT_TRUE(window->DemoView->IsLooping());
    // This matches the first PlaceDemoViewRect case: a 100 x 100 output centred at (155, 51).
    EXPECT_EQ(window->DemoView->geometry(), QRect(155, 51, 100, 100));
    EXPECT_EQ(window->DemoView->CellSize(), QSize(99, 99));
    EXPECT_TRUE(window->DemoView->isVisible());
    EXPECT_FALSE(window->PreviewView->isVisible());
    EXPECT_FALSE(window->PanelState->isVisible());
    // Frames 1, 2 and 4 in that order: their colours tell them apart.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Maps the frame position to its checked entry, whose red is 40 * entry.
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

    // The second click stops playback. Everything below is checked with no wait, so stopping
    // restores the state at once, including the preview picture held before play.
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
    // No message box was raised at any point.
    EXPECT_TRUE(boxes.empty());
}

// Played next to the file the export writes from the same list: each frame
// is shown for the delay giflib reads back for it (0 shown for 10 ms).
TEST_F(PlaybackTest, EachEntryIsShownForTheDelayItIsSavedWith) {
    struct Case {
        const char* name;
        int setting;
        // The GIF's three frames come first, then the PNG, making four entries.
        std::vector<std::optional<int>> own;  // per entry of the GIF, then the PNG
        std::vector<int> played;
    } const cases[] = {
        {"the setting, the GIF's delays after the first", 150, {{}, {}, {}, {}}, {150, 90, 110, 150}},
        {"a setting between hundredths plays as saved", 125, {{}, {}, {}, {}}, {120, 90, 110, 120}},
        {"own delays win, 0 is shown for 10 ms", 150, {40, {}, 0, 70}, {40, 90, 10, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh window, so the entries and settings of the previous case do not
        // carry over. makeGif rewrites the same file each time.
        open();
        shown();
        addFiles({makeGif("delays.gif", {7, 9, 11}), makePng(QStringLiteral("still.png"), 16, 12)});
        ASSERT_EQ(window->Strip().ImageCount(), 4);
        // Own delays are written straight into the entries before playing.
        for (int i = 0; i < 4; ++i) window->EntryRec(i).DelayMs = c.own[static_cast<size_t>(i)];
        window->SpinEditWidth->setValue(16);
        window->SpinEditHeight->setValue(12);
        window->SpinEditDelayTime->setValue(c.setting);

        window->BtnPlayClick();
        ASSERT_TRUE(waitPlaying());
        ASSERT_TRUE(waitHeld(4));
        std::vector<int> played;
        for (int k = 0; k < 4; ++k) played.push_back(window->DemoView->FrameDelay(k));
        // Playback is stopped before the export, since saving is disabled while it plays.
        window->BtnPlayClick();
        EXPECT_EQ(played, c.played);

        const auto output = m_dir / "saved.gif";
        window->SaveTo(qpath(output));
        ASSERT_TRUE(waitIdle());
        const test::GiflibFile gif = test::DecodeWithGiflib(test::ReadFile(output));
        ASSERT_TRUE(gif.ok) << gif.error;
        ASSERT_EQ(gif.frames.size(), 4u);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(played[k], std::max(gif.frames[k].delayCs * 10, kMinPlaybackDelayMs)) << k;
        EXPECT_TRUE(boxes.empty());
    }
}

// The first start plays the three checked entries. Checking entry 0 after Stop makes the next
// start render four, so the checked set is read anew at each start.
TEST_F(PlaybackTest, TheShortestDelayIsShownForTenMillisecondsAndEachStartRendersAnew) {
    fiveEntries();
    window->SpinEditDelayTime->setValue(10);
    window->BtnPlayClick();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(window->DemoView->FrameDelay(0), 10);
    window->BtnPlayClick();
    window->EntryRec(0).Checked = true;
    window->BtnPlayClick();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(window->DemoView->FrameCount(), 4);
    EXPECT_TRUE(waitHeld(4));
    window->BtnPlayClick();
}

// Entries that take a while each: playing must not wait for all of them.
TEST_F(PlaybackTest, TheFirstFrameIsShownLongBeforeEveryEntryIsRendered) {
    // All 24 entries are the same 1200 x 900 file, so each one takes a while to render.
    constexpr int kEntries = 24;
    shown();
    const QString big = makePng(QStringLiteral("big.png"), 1200, 900);
    addFiles(QStringList(kEntries, big));
    ASSERT_EQ(window->Strip().ImageCount(), kEntries);
    window->SpinEditWidth->setValue(320);
    window->SpinEditHeight->setValue(240);
    int heldAtFirst = -1;
    // Records HeldFrames only at the first frameShown. The connection uses the window as its
    // context, so it goes away with the window.
    QObject::connect(window->DemoView, &TPlaybackView::frameShown, window.get(), [&] {
        if (heldAtFirst < 0) heldAtFirst = window->DemoView->HeldFrames();
    });
    window->BtnPlayClick();
    ASSERT_TRUE(waitPlaying());
    EXPECT_GE(heldAtFirst, 1);
    // At the first frame no more than 6 of the 24 entries may be held, so playback did not wait
    // for the whole list.
    EXPECT_LE(heldAtFirst, kEntries / 4);
    // The rest keep coming while it plays.
    EXPECT_TRUE(waitHeld(kEntries));
    window->BtnPlayClick();
}

TEST_F(PlaybackTest, WhatIsHeldStaysWithinItsBoundOverLoopsOfALongList) {
    constexpr int kEntries = 24;
    // 100 x 100 frames are held reduced to the 99 x 99 cell, 32 bits a pixel.
    constexpr int64_t kFrameBytes = 99 * 99 * 4;
    struct Case {
        const char* name;
        TPlaybackCacheLimits limits;
        int mostFrames;
    } const cases[] = {
        {"a frame count", {int64_t{1} << 40, 5}, 5},
        {"a byte budget", {kFrameBytes * 7 / 2, 1000}, 3},
    };
    colouredEntries(kEntries);
    window->SpinEditWidth->setValue(100);
    window->SpinEditHeight->setValue(100);
    window->SpinEditDelayTime->setValue(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each play, so each case's limits apply from the start of the render.
        window->PlaybackCache = c.limits;
        // Two and a half loops: every frame after the first loop was
        // rendered again, since the list never fits.
        const TWatch seen = playAndWatch(kEntries * 5 / 2);
        window->BtnPlayClick();
        // The expected order is 0 to 23 twice, then 0 to 11, with no frame skipped or repeated.
        EXPECT_EQ(seen.order, loops(kEntries, kEntries * 5 / 2));
        EXPECT_EQ(seen.wrongPictures, 0);
        EXPECT_LE(seen.mostHeld, c.mostFrames);
        // In the first case the bound is min(2^40, 5 * 39204) = 196020 bytes.
        EXPECT_LE(seen.mostBytes, std::min(c.limits.Bytes, c.mostFrames * kFrameBytes));
        // At least two frames are held at some point, so frames are prepared ahead of the one
        // shown.
        EXPECT_GE(seen.mostHeld, 2);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PlaybackTest, StopEndsTheRenderingAndLeavesNothingBehind) {
    constexpr int kEntries = 24;
    shown();
    addFiles(QStringList(kEntries, makePng(QStringLiteral("big.png"), 1200, 900)));
    window->SpinEditWidth->setValue(320);
    window->SpinEditHeight->setValue(240);
    // A one-second delay keeps the render of the 24 large entries far from finished when Stop is
    // pressed.
    window->SpinEditDelayTime->setValue(1000);
    window->BtnPlayClick();
    ASSERT_TRUE(waitPlaying());
    ASSERT_LT(window->DemoView->HeldFrames(), kEntries);
    window->BtnPlayClick();
    // Stopped at once, whatever the worker is doing...
    EXPECT_FALSE(window->IsPlaying());
    EXPECT_TRUE(window->BtnAddImages->isEnabled());
    EXPECT_TRUE(window->PreviewView->isVisible());
    // ...which ends at its next entry, and nothing it made lands anywhere.
    EXPECT_TRUE(QTest::qWaitFor([&] { return renderJobsLeft() == 0; }, 10000));
    // Lets queued events run, so that a frame the worker sent late would show up in the frame
    // count below.
    QTest::qWait(50);
    EXPECT_EQ(window->DemoView->FrameCount(), 0);
    EXPECT_FALSE(window->DemoView->isVisible());

    // Cancelled from the progress panel before the first frame: stopped, untold.
    window->BtnPlayClick();
    // Cancels straight after the click, before any frame exists. The playback must then end
    // without a message box.
    window->CancelWork();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->IsPlaying(); }, 10000));
    EXPECT_TRUE(window->PreviewView->isVisible());
    EXPECT_TRUE(window->BtnPlay->isEnabled());
    EXPECT_EQ(window->BtnPlay->text(), Msg("MS_Btn_Play"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PlaybackTest, EntriesThatFailAreLeftOutAndToldOnce) {
    constexpr int kEntries = 6;
    colouredEntries(kEntries);
    window->SpinEditDelayTime->setValue(10);
    // f2.png is removed after it was added, so only its render fails.
    std::filesystem::remove(m_dir / "f2.png");
    // Fifteen frames are three loops of the five entries that can be read.
    const TWatch seen = playAndWatch(3 * (kEntries - 1));
    EXPECT_EQ(seen.order, (std::vector<int>{0, 1, 3, 4, 5, 0, 1, 3, 4, 5, 0, 1, 3, 4, 5}));
    EXPECT_EQ(seen.wrongPictures, 0);
    window->BtnPlayClick();
    // Three loops pass the failed entry, yet only one box appears.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, Msg("MS_MsgTitle_3"));
    // The box text begins with the MS_Play_2 text filled with a count of 1, and it names the file.
    EXPECT_TRUE(boxes[0].Text.startsWith(Msg("MS_Play_2").arg(1).arg(QString()))) << boxes[0].Text.toStdString();
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("f2.png"))) << boxes[0].Text.toStdString();

    // Stopped before every entry was tried: told at Stop, with what is known.
    boxes.clear();
    // A three-frame cache with a one-second delay keeps the render from reaching every entry
    // before Stop.
    window->PlaybackCache = {int64_t{1} << 40, 3};
    window->SpinEditDelayTime->setValue(1000);
    window->BtnPlayClick();
    ASSERT_TRUE(waitPlaying());
    // Entry 3 comes after the failed entry 2, so once frame 3 exists the failure is known. The box
    // still waits for Stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->DemoView->FrameImage(3).isNull(); }, 10000));
    EXPECT_TRUE(boxes.empty());
    window->BtnPlayClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("f2.png")));
}

// Only entry 1 is checked and its file is gone, so nothing renders. The window returns to its
// stopped state, and one box built from MS_Play_1 names f1.png.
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
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Text.startsWith(Msg("MS_Play_1").arg(QString()))) << boxes[0].Text.toStdString();
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("f1.png")));
}

}  // namespace
}  // namespace loopsmith::apptest
