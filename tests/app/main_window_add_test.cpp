// Adding files: the order files are read in, where their entries go, what
// each entry carries, and what the window allows while the add runs.
#include <QCheckBox>
#include <QFile>
#include <gif_lib.h>

#include "app/widgets/thumb_view.h"
#include "chrome/bitmap_button.h"
#include "frames/frame_caption.h"
#include "main_window_fixture.h"
#include "support/video_clips.h"

namespace loopsmith::apptest {
namespace {

struct GifFrameShape {
    // Offset and size of the image within the logical screen, and its delay in hundredths of a
    // second.
    int left, top, width, height, delayCs;
    uint8_t colour;  // palette index
};

// A GIF with one image per described frame, each with its own delay, written by giflib.
void writeGif(const std::string& path, int screenW, int screenH, const std::vector<GifFrameShape>& frames) {
    int error = 0;
    // The second argument is giflib's TestExistence. false lets the call overwrite a file of the
    // same name.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    // A four-entry palette makes colour indices 0 to 3 valid. The shapes in this file use 1 to 3.
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // true asks giflib for the 89a header that frames with extension blocks need.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, screenW, screenH, 2, 0, map);
    for (const GifFrameShape& f : frames) {
        // A control block before each image gives every frame its own delay. Disposal is left
        // unspecified and no colour is transparent.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = f.delayCs;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t len = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
        // Not interlaced and no local colour map, so each frame uses the global map passed to
        // EGifPutScreenDesc.
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
        std::vector<GifPixelType> row(static_cast<size_t>(f.width), f.colour);
        // Every row repeats one colour index, so each frame is a solid rectangle of its own size.
        for (int y = 0; y < f.height; ++y) EGifPutLine(gif, row.data(), f.width);
    }
    GifFreeMapObject(map);
    // Closing writes the rest of the file and frees gif. The file is complete only after this
    // call.
    EGifCloseFile(gif, &error);
}

class AddTest : public MainWindowTest {
protected:
    // A 60x50 screen. The first frame covers it; the other two are smaller patches at offsets. The
    // delays are 10, 5 and 7 cs, and the insert test reads frame 2's 7 back.
    QString threeFrameGif() {
        const QString path = qpath(m_dir / "three.gif");
        writeGif(path.toStdString(), 60, 50,
                 {{0, 0, 60, 50, 10, 1}, {5, 5, 20, 20, 5, 2}, {3, 4, 33, 17, 7, 3}});
        return path;
    }

    // The frame index within its source file for each strip entry, in list order.
    std::vector<int> frameIndices() const {
        std::vector<int> indices;
        for (int i = 0; i < window->Strip().ImageCount(); ++i) indices.push_back(window->EntryRec(i).FrameIndex);
        return indices;
    }
};

// Entries of one file tell themselves apart: a multi-frame file's by the
// frame's index within it (from 0, as the properties show it), a video's
// by the time its frame starts; a file of one picture keeps its name.
TEST_F(AddTest, CaptionsNameTheFrameWithinItsFile) {
    const std::filesystem::path data = LOOPSMITH_TEST_DATA;
    const QString oneGif = qpath(m_dir / "one.gif");
    // A single-frame GIF, to show that it is captioned like a plain picture, by name alone.
    writeGif(oneGif.toStdString(), 20, 10, {{0, 0, 20, 10, 10, 1}});
    struct Case {
        const char* name;
        QString file;
        QStringList expected;  // the first entries' captions
        int count;
    } const cases[] = {
        {"picture", makePng("a.png", 30, 20), {"a.png"}, 1},
        {"single-image GIF", oneGif, {"one.gif"}, 1},
        {"GIF", threeFrameGif(), {"three.gif · 0", "three.gif · 1", "three.gif · 2"}, 3},
        {"TIFF pages", qpath(data / "tiff" / "multipage.tif"),
         {"multipage.tif · 0", "multipage.tif · 1", "multipage.tif · 2"}, 3},
        {"video, 25 frames a second", qpath(videotest::Clip("mpeg4.mp4")),
         {"mpeg4.mp4 · 0:00.00", "mpeg4.mp4 · 0:00.04", "mpeg4.mp4 · 0:00.08"}, 10},
        // 1001/30000 s a frame: frame 3 starts at 0.1001 s, where whole
        // milliseconds (33) would put it at 0.099 s.
        {"AVI at 29.97 frames a second", qpath(videotest::Clip("mjpeg_ntsc.avi")),
         {"mjpeg_ntsc.avi · 0:00.00", "mjpeg_ntsc.avi · 0:00.03", "mjpeg_ntsc.avi · 0:00.06",
          "mjpeg_ntsc.avi · 0:00.10"},
         7},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty file name fails this case alone, and the loop carries on with the rest.
        if (c.file.isEmpty()) {
            ADD_FAILURE() << "ffmpeg cannot make the clip";
            continue;
        }
        // Clearing the list before each case keeps the count and captions to this file's entries.
        window->PM_RemoveAllClick();
        addFiles({c.file});
        ASSERT_EQ(window->Strip().ImageCount(), c.count);
        // Only as many captions as the case lists are compared, e.g. 4 of the AVI's 7.
        EXPECT_EQ(captions().mid(0, c.expected.size()), c.expected);
        // The path stays the key to the file.
        EXPECT_EQ(QString::fromStdString(window->Strip().InfoText(0)), c.file);
    }
}

TEST(FrameCaptions, VideoTimesFromTheExactFrameTime) {
    TVideoStreamInfo pal;  // AVI, 1/25 s a frame
    pal.FrameCount = 1000;
    pal.DelayMs = 40;
    pal.FrameTimeNum = 1;
    pal.FrameTimeDen = 25;
    TVideoStreamInfo ntsc = pal;  // AVI, 1001/30000 s a frame
    ntsc.DelayMs = 33;
    ntsc.FrameTimeNum = 1001;
    ntsc.FrameTimeDen = 30000;
    ntsc.FrameCount = 200000;
    TVideoStreamInfo media = ntsc;  // the same rate as a media step in 100-ns units
    media.FrameTimeNum = 333667;
    media.FrameTimeDen = 10000000;
    TVideoStreamInfo delayOnly = pal;  // a backend without the exact time
    delayOnly.FrameTimeNum = 0;
    TVideoStreamInfo oneFrame = pal;
    oneFrame.FrameCount = 1;
    // Worked: ntsc frame 107892 starts at 107892 × 1001 / 30000 = 3599.9964 s and shows as
    // 59:59.99. Frame 107893 starts at 3600.0298 s and shows as 1:00:00.02, so hundredths are cut,
    // not rounded. pal frame 1500 gives 60 s although FrameCount is 1000.
    struct Case {
        const TVideoStreamInfo& info;
        int frame;
        const char* expected;
    } const cases[] = {
        {pal, 0, "clip.mp4 · 0:00.00"},
        {pal, 310, "clip.mp4 · 0:12.40"},
        {pal, 1500, "clip.mp4 · 1:00.00"},
        {ntsc, 3, "clip.mp4 · 0:00.10"},
        {ntsc, 107892, "clip.mp4 · 59:59.99"},
        {ntsc, 107893, "clip.mp4 · 1:00:00.02"},
        {media, 3, "clip.mp4 · 0:00.10"},
        {delayOnly, 5, "clip.mp4 · 0:00.20"},
        {oneFrame, 0, "clip.mp4"},
    };
    // media gives 3 × 333667 / 10^7 = 0.1001 s, the same 0:00.10 as the ntsc fraction. delayOnly
    // is expected to show 5 × 40 ms = 0:00.20. oneFrame keeps the bare name. Only the file name of
    // the path appears.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(VideoFrameCaption("/videos/clip.mp4", c.frame, c.info), c.expected);
    }
}

TEST_F(AddTest, PickedFilesGoIntoAnEmptyListWithoutTheAddModeDialog) {
    open();
    const QStringList picked = {makePng("A.png", 30, 20), makePng("B.png", 30, 20), makePng("C.png", 30, 20)};
    QString folderAsked = QStringLiteral("<none>");
    int modeDialogs = 0;
    // Replaces the file dialog: records the folder it is opened in and returns the prepared picks.
    window->OpenDialog = [&](const QString& folder) {
        folderAsked = folder;
        return picked;
    };
    // Counts calls and returns -1. With an empty list this dialog must not be asked at all.
    window->AddModeDialog = [&](TThumbStrip&) {
        ++modeDialogs;
        return -1;
    };
    window->AddImageFiles(-1);
    ASSERT_TRUE(waitIdle());
    // The first dialog is opened with an empty folder, before any path is known.
    EXPECT_EQ(folderAsked, QString());
    EXPECT_EQ(modeDialogs, 0);
    // In the order picked, none of them moved to the end.
    EXPECT_EQ(captions(), QStringList({"A.png", "B.png", "C.png"}));
    // After the pick, CurPath is the picked files' folder with a trailing slash. The next dialog
    // opens there.
    EXPECT_EQ(window->CurPath(), qpath(m_dir) + "/");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(window->EntryRec(i).Checked);
        EXPECT_EQ(window->EntryRec(i).FrameIndex, 0);
        EXPECT_EQ(QString::fromStdString(window->Strip().InfoText(i)), qpath(m_dir / captions()[i].toStdString()));
    }
    // Appended: nothing selected; the preview shows the first entry.
    EXPECT_EQ(window->Strip().SelectedIndex(), -1);
    EXPECT_EQ(window->PreviewSource().SourceFile, picked[0]);
    EXPECT_TRUE(window->BtnSave->isEnabled());

    // With entries in the list the add mode is asked; cancelling changes nothing.
    std::filesystem::create_directories(m_dir / "sub");
    window->OpenDialog = [&](const QString& folder) {
        folderAsked = folder;
        return QStringList{makePng("sub/D.png", 10, 10)};
    };
    window->AddModeDialog = [&](TThumbStrip&) {
        ++modeDialogs;
        // Returns -3; the comment above treats this as a cancelled choice.
        return -3;
    };
    window->AddImageFiles(-1);
    // The dialog still opened in the remembered folder. CurPath stays there although D.png lives
    // in sub, since nothing was added.
    EXPECT_EQ(folderAsked, qpath(m_dir) + "/");
    EXPECT_EQ(modeDialogs, 1);
    EXPECT_EQ(window->Strip().ImageCount(), 3);
    EXPECT_EQ(window->CurPath(), qpath(m_dir) + "/");
}

TEST_F(AddTest, InsertingAGifBeforeEntryTwoPutsTheNextFileRightAfterIt) {
    open();
    addFiles({makePng("p0.png", 30, 20), makePng("p1.png", 30, 20), makePng("p2.png", 30, 20),
              makePng("p3.png", 30, 20)});
    const QString gif = threeFrameGif();
    const QString after = makePng("after.png", 30, 20);
    window->OpenDialog = [&](const QString&) { return QStringList{gif, after}; };
    // 2 places the picked files before entry 2, p2.png.
    window->AddModeDialog = [](TThumbStrip&) { return 2; };
    window->AddImageFiles(-1);
    ASSERT_TRUE(waitIdle());
    // The three GIF frames and after.png take positions 2 to 5, which pushes p2.png and p3.png to
    // 6 and 7.
    EXPECT_EQ(captions(), QStringList({"p0.png", "p1.png", "three.gif · 0", "three.gif · 1", "three.gif · 2",
                                       "after.png", "p2.png", "p3.png"}));
    EXPECT_EQ(frameIndices(), std::vector<int>({0, 0, 0, 1, 2, 0, 0, 0}));
    // Each entry's parameters came with it and name its frame.
    ASSERT_EQ(window->MultiIO().EntryParamsCount(), 8);
    // Entry 4 is three.gif frame 2, whose delay writeGif set to 7.
    EXPECT_EQ(window->MultiIO().EntryParams(4).GifImageIndex, 2);
    EXPECT_EQ(window->MultiIO().EntryParams(4).GifDelay, 7);
    // The next file would follow the inserted block.
    EXPECT_EQ(window->Strip().SelectedIndex(), 6);
}

TEST_F(AddTest, ReplacingWithAFileThatIsGoneLeavesAnEmptyList) {
    open();
    addFiles({makePng("a.png", 30, 20), makePng("b.png", 30, 20)});
    window->OpenDialog = [&](const QString&) { return QStringList{qpath(m_dir / "gone.png")}; };
    // -2 replaces the list. The old entries are gone even though the new file adds nothing.
    window->AddModeDialog = [](TThumbStrip&) { return -2; };
    window->AddImageFiles(-1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(window->Strip().ImageCount(), 0);
    EXPECT_EQ(window->MultiIO().EntryParamsCount(), 0);
    EXPECT_FALSE(window->BtnSave->isEnabled());
    // Exactly one message box is shown, and it names the missing file with its reason.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("gone.png: the file does not exist"))) << boxes[0].Text.toStdString();
}

// Nothing becomes a placeholder entry: what gives no picture is named once,
// at the end, with its reason, and a file cut short keeps the frames it has.
TEST_F(AddTest, TheAddEndsWithOneSummaryOfWhatItCouldNotTake) {
    open();
    const QString empty = qpath(m_dir / "empty.png");
    // Opening for writing and closing at once, when the temporary QFile ends, leaves a zero-byte
    // file.
    QFile(empty).open(QIODevice::WriteOnly);
    std::filesystem::create_directories(m_dir / "somedir.png");
    // Cut inside the third frame's graphic control block.
    const QString gif = threeFrameGif();
    QFile cut(gif);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // lastIndexOf finds the last occurrence of the two-byte marker, which the comment above places
    // in the third frame.
    const qsizetype control = cut.readAll().lastIndexOf(QByteArray("\x21\xF9", 2));
    ASSERT_GT(control, 0);
    // control + 3 keeps the two marker bytes and one more. The third frame is cut off and only two
    // frames stay readable.
    ASSERT_TRUE(cut.resize(control + 3));
    cut.close();
    addFiles({makePng("a.png", 30, 20), empty, qpath(m_dir / "somedir.png"), gif});
    // a.png plus the two readable frames of the cut GIF. The empty file and the folder add
    // nothing.
    EXPECT_EQ(captions().size(), 1 + 2);
    for (int i = 0; i < window->Strip().ImageCount(); ++i) EXPECT_FALSE(window->Strip().Entry(i).Placeholder) << i;
    ASSERT_EQ(boxes.size(), 1u);
    const QString text = boxes[0].Text;
    EXPECT_TRUE(text.contains(QStringLiteral("empty.png: the file is empty"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("somedir.png: this is a folder, not a file"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("three.gif: the file ends too early"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(2 of 3 frames added)"))) << text.toStdString();
}

TEST_F(AddTest, DroppedAndCommandLineFilesKeepTheirOrder) {
    open();
    addFiles({makePng("a.png", 30, 20), makePng("b.png", 30, 20)});
    int modeDialogs = 0;
    // The comma operator counts the call and then returns -3, so any add-mode dialog shows up in
    // modeDialogs.
    window->AddModeDialog = [&](TThumbStrip&) { return ++modeDialogs, -3; };
    // Index 1 inserts both files before b.png, in drop order, without asking the add mode.
    window->ThumbView->OnFilesDropped({makePng("x.png", 30, 20), makePng("y.png", 30, 20)}, 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(captions(), QStringList({"a.png", "x.png", "y.png", "b.png"}));
    // Index 4 equals the current count, so z.png is appended at the end.
    window->ThumbView->OnFilesDropped({makePng("z.png", 30, 20)}, 4);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(captions(), QStringList({"a.png", "x.png", "y.png", "b.png", "z.png"}));
    EXPECT_EQ(modeDialogs, 0);
}

TEST_F(AddTest, WhileFilesAreAddedTheListCannotBeChanged) {
    const std::filesystem::path clip = LongClip();
    if (clip.empty()) GTEST_SKIP() << "ffmpeg cannot make the clip";
    open();
    addFiles({makePng("a.png", 30, 20)});
    // AddFiles returns while the worker reads. Busy and the controls are checked straight away,
    // before the event loop runs.
    window->AddFiles({qpath(clip)}, -1);
    ASSERT_EQ(window->Busy(), TBusyKind::Adding);
    EXPECT_FALSE(window->BtnAddImages->isEnabled());
    EXPECT_FALSE(window->BtnDelImages->isEnabled());
    EXPECT_FALSE(window->BtnSave->isEnabled());
    EXPECT_FALSE(window->BtnPlay->isEnabled());
    EXPECT_FALSE(window->ActAddFiles->isEnabled());
    EXPECT_FALSE(window->ActRemoveSelected->isEnabled());
    window->PreparePopupMenu1(0);
    EXPECT_FALSE(window->PM_RemoveAll->isEnabled());
    EXPECT_FALSE(window->PM_UncheckAll->isEnabled());
    // Commands that reach the window anyway do nothing.
    window->PM_RemoveAllClick();
    // A second AddFiles during the add is ignored. b.png must still be absent after the cancel
    // below.
    window->AddFiles({makePng("b.png", 30, 20)}, -1);
    window->Strip().SetSelectedIndex(0);
    // A drag over the list is refused while busy.
    EXPECT_FALSE(window->ThumbViewDragOver(1, 300));
    // A left click while busy must leave entry 0's check box as it was.
    window->ThumbViewMouseDown(QPoint(5 + 3, 6 + 110), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(window->EntryRec(0).Checked);
    EXPECT_TRUE(boxes.empty());

    // Cancel once some frames arrived: what was read stays, every entry with
    // its record and parameters.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->Strip().ImageCount() > 2; }, 30000));
    window->CancelWork();
    ASSERT_TRUE(waitIdle());
    const int count = window->Strip().ImageCount();
    // Fewer than a.png plus every clip frame shows that the cancel cut the read short.
    EXPECT_LT(count, 1 + kLongClipFrames);
    EXPECT_EQ(window->MultiIO().EntryParamsCount(), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(window->Strip().UserPointer(i), nullptr);
        EXPECT_TRUE(window->EntryRec(i).Checked);
        // Entry 0 is a.png. Entry i after it must be the clip's frame i - 1, so the kept frames
        // form a gapless prefix.
        if (i > 0) {
            EXPECT_EQ(window->EntryRec(i).FrameIndex, i - 1);
        }
    }
    EXPECT_EQ(captions().count(QStringLiteral("b.png")), 0);
    // The add button is enabled again once the window is no longer busy.
    EXPECT_TRUE(window->BtnAddImages->isEnabled());
}

TEST_F(AddTest, ClosingTheWindowStopsAnAddInFlight) {
    const std::filesystem::path clip = LongClip();
    if (clip.empty()) GTEST_SKIP() << "ffmpeg cannot make the clip";
    open();
    window->AddFiles({qpath(clip)}, -1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->Strip().ImageCount() > 0; }, 30000));
    // Closing while the worker still reads. reset then destroys the window with the add in flight.
    window->close();
    window.reset();
    // Options.ini must exist in m_dir afterwards, so closing with an add in flight still gets that
    // far.
    EXPECT_TRUE(std::filesystem::exists(m_dir / "Options.ini"));
}

}  // namespace
}  // namespace loopsmith::apptest
