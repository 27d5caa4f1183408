// The output settings and the preview: the locked ratio's rounding, when the
// preview reads its file and when it only scales again, the frame arriving
// from its worker, and taking the size and delay from an entry.
#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <gif_lib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "app/widgets/image_view_widget.h"
#include "app/widgets/radio_group.h"
#include "app/widgets/spin_edit.h"
#include "chrome/bitmap_button.h"
#include "main_window_fixture.h"
#include "render/frame_render.h"
#include "support/video_clips.h"

namespace loopsmith::apptest {
namespace {

TEST(LockedSides, RoundHalvesToEvenAndStayInRange) {
    struct Case {
        int side;
        double ratio;
        int height, width;  // LockedHeight(side), LockedWidth(side)
    } const cases[] = {
        {301, 1.5, 201, 452}, {5, 1.5, 3, 8},     {2000, 1.5, 1333, 2000}, {5, 2.0, 2, 10},
        {7, 2.0, 4, 14},      {30, 0.01, 2000, 1}, {1, 100.0, 1, 100},      {1500, 0.0, 1500, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " at " << c.ratio);
        EXPECT_EQ(LockedHeight(c.side, c.ratio), c.height);
        EXPECT_EQ(LockedWidth(c.side, c.ratio), c.width);
    }
}

class PreviewTest : public MainWindowTest {
protected:
    void setSize(int w, int h) {
        window->SpinEditWidth->setValue(w);
        window->SpinEditHeight->setValue(h);
    }
};

TEST_F(PreviewTest, LockScaleKeepsTheRatioTakenWhenChecked) {
    open();
    addFiles({makePng("a.png", 30, 20)});  // the settings wait for a checked entry
    struct Case {
        int w, h, typed, expected;
    } const cases[] = {{300, 200, 301, 201}, {300, 200, 5, 3}, {300, 200, 2000, 1333},
                       {200, 100, 5, 2},     {200, 100, 7, 4}, {1, 100, 30, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " width " << c.typed);
        window->CheckBoxLockS->setChecked(false);
        setSize(c.w, c.h);
        QTest::mouseClick(window->CheckBoxLockS, Qt::LeftButton);
        ASSERT_TRUE(window->CheckBoxLockS->isChecked());
        window->SpinEditWidth->setValue(c.typed);
        EXPECT_EQ(window->SpinEditHeight->value(), c.expected);
    }
    // The height leads the same way, and the ratio survives unchecking.
    window->CheckBoxLockS->setChecked(false);
    setSize(300, 200);
    QTest::mouseClick(window->CheckBoxLockS, Qt::LeftButton);
    window->SpinEditHeight->setValue(3);
    EXPECT_EQ(window->SpinEditWidth->value(), 4);  // 4.5 to even
    QTest::mouseClick(window->CheckBoxLockS, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(window->LockRatio(), 1.5);
}

TEST_F(PreviewTest, ScalingAgainNeverReadsTheFile) {
    open();
    const QString file = makePng("red.png", 80, 40, QColor(250, 0, 0));
    addFiles({file});
    setSize(40, 20);
    const TRaster& shown = window->PreviewImage().Bitmap();
    ASSERT_EQ(shown.Width(), 40);
    ASSERT_EQ(shown.Height(), 20);
    // The file changes on disk; a new size scales the frame as first loaded.
    makePng("red.png", 80, 40, QColor(0, 0, 250));
    window->SpinEditWidth->setValue(60);
    EXPECT_EQ(shown.Width(), 60);
    EXPECT_EQ(shown.PixelRGB(30, 10).r, 250);
    // Fit of the 2:1 frame into 60 x 60 leaves transparent bands; a flattened
    // alpha comes back when the option is cleared, all from the snapshot.
    window->SpinEditHeight->setValue(60);
    window->RadioGroupSize->SetItemIndex(1);
    EXPECT_TRUE(shown.HasAlphaChannel());
    QTest::mouseClick(window->CheckBoxRemveAC, Qt::LeftButton);
    EXPECT_FALSE(shown.HasAlphaChannel());
    window->RadioGroupSize->SetItemIndex(-1);
    QTest::mouseClick(window->CheckBoxRemveAC, Qt::LeftButton);
    EXPECT_EQ(shown.Width(), 80);
    EXPECT_EQ(shown.PixelRGB(40, 20).r, 250);
    // Another frame becoming the first checked one is read anew.
    window->EntryRec(0).Checked = false;
    window->UpdatePreview(true);
    EXPECT_TRUE(shown.IsEmpty());
    window->EntryRec(0).Checked = true;
    updatePreview();
    EXPECT_EQ(shown.PixelRGB(40, 20).b, 250);
}

TEST_F(PreviewTest, HidingThePreviewBlanksItButKeepsTheControls) {
    open();
    addFiles({makePng("a.png", 30, 20)});
    QTest::mouseClick(window->CheckBoxShowPrev, Qt::LeftButton);
    EXPECT_FALSE(window->CheckBoxShowPrev->isChecked());
    EXPECT_TRUE(window->PreviewView->IsBlank());
    EXPECT_TRUE(window->PreviewSource().SourceFile.isEmpty());
    EXPECT_TRUE(window->SpinEditWidth->isEnabled());
    EXPECT_TRUE(window->BtnSave->isEnabled());
    QTest::mouseClick(window->CheckBoxShowPrev, Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(window->PreviewView->IsBlank());
}

// A file gone since it was added: the frame already shown stays, scaled
// anew; another entry's picture is dropped and the preview says why.
TEST_F(PreviewTest, AFileGoneSinceItWasAddedKeepsOnlyItsOwnPictureAndSaysWhy) {
    open();
    addFiles({makePng("red.png", 80, 40, QColor(250, 0, 0)), makePng("blue.png", 80, 40, QColor(0, 0, 250))});
    setSize(40, 20);
    window->EntryRec(0).Checked = false;
    updatePreview();
    std::filesystem::remove(m_dir / "blue.png");
    window->UpdatePreview(true);
    window->SpinEditWidth->setValue(20);  // while the read is under way
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(window->PreviewSource().SourceFile, qpath(m_dir / "blue.png"));
    const TRaster& shown = window->PreviewImage().Bitmap();
    EXPECT_EQ(shown.Width(), 20);
    EXPECT_EQ(shown.PixelRGB(10, 10).b, 250);
    EXPECT_FALSE(window->PreviewView->IsBlank());

    std::filesystem::remove(m_dir / "red.png");
    window->EntryRec(0).Checked = true;
    updatePreview();
    EXPECT_EQ(window->PreviewSource().SourceFile, qpath(m_dir / "red.png"));
    EXPECT_TRUE(window->PreviewView->IsBlank());
    EXPECT_TRUE(window->PreviewView->toolTip().startsWith(QStringLiteral("the file does not exist")));
}

// The frame is read off the window's thread. A request made before an
// earlier one's frame is back overtakes it: that frame is never shown, nor
// one overtaken by blanking.
TEST_F(PreviewTest, AVideoFrameArrivesAndTheNewestRequestWins) {
    const std::filesystem::path clip = videotest::Clip("mpeg4.mp4");
    if (clip.empty()) GTEST_SKIP() << "ffmpeg could not make the clip";
    const auto frame = [&](int32_t n) {
        TImageView view;
        EXPECT_TRUE(LoadSourceFrame(view, clip, n).Ok);
        return TRaster(view.Bitmap());
    };
    // The clip's picture changes after frame 6 and again after frame 7.
    const TRaster first = frame(0), seventh = frame(7), eighth = frame(8);
    ASSERT_NE(test::ComparePictures(eighth, seventh), "");
    ASSERT_NE(test::ComparePictures(eighth, first), "");
    ASSERT_NE(test::ComparePictures(seventh, first), "");
    open();
    addFiles({qpath(clip)});
    ASSERT_EQ(window->Strip().ImageCount(), 10);
    window->RadioGroupSize->SetItemIndex(-1);  // each frame at its own size
    ASSERT_TRUE(waitIdle());
    const TRaster& shown = window->PreviewImage().Bitmap();
    EXPECT_EQ(test::ComparePictures(shown, first), "");

    const auto firstChecked = [&](int entry) {
        for (int i = 0; i < 10; ++i) window->EntryRec(i).Checked = i >= entry;
        window->UpdatePreview(true);
    };
    firstChecked(8);
    firstChecked(7);
    bool eighthShown = false;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        eighthShown = eighthShown || test::ComparePictures(shown, eighth).empty();
        return !window->PreviewLoading();
    }));
    EXPECT_FALSE(eighthShown);
    EXPECT_EQ(window->PreviewSource().FrameIndex, 7);
    EXPECT_EQ(test::ComparePictures(shown, seventh), "");

    // Settings changed while the frame is on its way apply when it arrives.
    firstChecked(8);
    setSize(16, 12);
    window->RadioGroupSize->SetItemIndex(0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(shown.Width(), 16);
    EXPECT_EQ(shown.Height(), 12);

    firstChecked(3);
    setChecks({false, false, false, false, false, false, false, false, false, false});
    EXPECT_TRUE(shown.IsEmpty());
    EXPECT_TRUE(window->PreviewView->IsBlank());
    EXPECT_TRUE(window->PreviewSource().SourceFile.isEmpty());

    // Closing the window while a frame is read waits for it, without a crash.
    firstChecked(5);
    ASSERT_TRUE(window->PreviewLoading());
    window.reset();
}

void writeThreeFrameGif(const std::string& path, int thirdDelayCs) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 64, 48, 1, 0, map);
    const int sizes[3][4] = {{0, 0, 64, 48}, {2, 2, 10, 10}, {3, 4, 33, 17}};
    const int delays[3] = {10, 4, thirdDelayCs};
    for (int k = 0; k < 3; ++k) {
        GraphicsControlBlock gcb{};
        gcb.DelayTime = delays[k];
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)), ext);
        EGifPutImageDesc(gif, sizes[k][0], sizes[k][1], sizes[k][2], sizes[k][3], false, nullptr);
        std::vector<GifPixelType> row(static_cast<size_t>(sizes[k][2]), static_cast<GifPixelType>(k & 1));
        for (int y = 0; y < sizes[k][3]; ++y) EGifPutLine(gif, row.data(), sizes[k][2]);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

TEST_F(PreviewTest, GetSizeTakesTheThirdGifImagesOwnSizeAndDelay) {
    open();
    const std::string seven = (m_dir / "seven.gif").string();
    const std::string zero = (m_dir / "zero.gif").string();
    writeThreeFrameGif(seven, 7);
    writeThreeFrameGif(zero, 0);
    addFiles({QString::fromStdString(seven), QString::fromStdString(zero)});
    ASSERT_EQ(window->Strip().ImageCount(), 6);
    window->SpinEditDelayTime->setValue(500);

    window->PreparePopupMenu1(2);
    answer = QMessageBox::No;
    window->PM_GetSizeClick();
    EXPECT_FALSE(window->SizeReading());
    EXPECT_EQ(window->SpinEditWidth->value(), 200);
    answer = QMessageBox::Yes;
    window->PM_GetSizeClick();
    // The file is read on a worker: nothing changes until its value arrives,
    // and the command stays off until then.
    EXPECT_TRUE(window->SizeReading());
    EXPECT_FALSE(window->PM_GetSize->isEnabled());
    EXPECT_EQ(window->SpinEditWidth->value(), 200);
    // A second command while the read runs starts no second read.
    window->GetSizeFromEntry(5);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(window->PM_GetSize->isEnabled());
    EXPECT_EQ(window->SpinEditWidth->value(), 33);
    EXPECT_EQ(window->SpinEditHeight->value(), 17);
    EXPECT_EQ(window->SpinEditDelayTime->value(), 70);
    EXPECT_EQ(window->PreviewSource().Width, 33);

    // A delay of 0 keeps the setting; a file that is gone changes nothing.
    window->GetSizeFromEntry(5);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(window->SpinEditDelayTime->value(), 70);
    std::filesystem::remove(seven);
    window->SpinEditWidth->setValue(99);
    window->GetSizeFromEntry(0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(window->SpinEditWidth->value(), 99);
}

// A video entry gives its picture size and its frame duration, as the
// strip shows it (whole milliseconds, truncated).
TEST_F(PreviewTest, GetSizeTakesAVideosSizeAndFrameDuration) {
    struct Case {
        const char* clip;
        int width, height, delayMs;
    } const cases[] = {{"mpeg4.mp4", 32, 24, 40}, {"mjpeg_ntsc.avi", 32, 24, 33}};
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::filesystem::path clip = videotest::Clip(c.clip);
        if (clip.empty()) GTEST_SKIP() << "ffmpeg cannot make " << c.clip;
        addFiles({qpath(clip)});
        const int entry = window->Strip().ImageCount() - 2;
        window->SpinEditWidth->setValue(200);
        window->SpinEditHeight->setValue(100);
        window->SpinEditDelayTime->setValue(500);
        window->GetSizeFromEntry(entry);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(window->SpinEditWidth->value(), c.width);
        EXPECT_EQ(window->SpinEditHeight->value(), c.height);
        EXPECT_EQ(window->SpinEditDelayTime->value(), c.delayMs);
        EXPECT_EQ(window->SpinEditDelayTime->value(), window->Strip().ImageDelay(entry));
    }
}

// Properties of a video that delivers no data (its file replaced by a named
// pipe nobody writes to): the command returns at once, the window goes on
// answering, a second command reads nothing more, and closing the window
// stops the read instead of waiting for it.
TEST_F(PreviewTest, PropertiesReadOnAWorkerAndAClosingWindowStopsASlowRead) {
    const std::filesystem::path clip = videotest::Clip("mpeg4.mp4");
    ASSERT_FALSE(clip.empty());
    const std::filesystem::path video = m_dir / "clip.mp4";
    std::filesystem::copy_file(clip, video);
    open();
    addFiles({qpath(video)});
    ASSERT_GT(window->Strip().ImageCount(), 0);
    window->CheckBoxShowPrev->setChecked(false);
    std::filesystem::remove(video);
    ASSERT_EQ(::mkfifo(video.c_str(), 0600), 0);

    window->PreparePopupMenu1(0);
    const auto clickedAt = std::chrono::steady_clock::now();
    window->PM_PropertiesClick();
    EXPECT_LT(std::chrono::steady_clock::now() - clickedAt, std::chrono::milliseconds(500));
    EXPECT_TRUE(window->PropertiesReading());
    EXPECT_FALSE(window->PM_Properties->isEnabled());
    window->PM_PropertiesClick();
    // The window's own events run while the file is read.
    bool timerRan = false;
    QTimer::singleShot(50, window.get(), [&] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 2000));
    EXPECT_TRUE(window->PropertiesReading());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    const auto closedAt = std::chrono::steady_clock::now();
    window.reset();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt).count();
    std::printf("[ measured ] the window closed %lld ms into a slow properties read\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 1000);
    std::filesystem::remove(video);
}

}  // namespace
}  // namespace loopsmith::apptest
