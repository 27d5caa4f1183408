// Playback order, looping and delays, checked coarsely; exact timing is the
// benchmark's business.
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include <gtest/gtest.h>

#include "app/widgets/playback_view.h"

namespace loopsmith {
namespace {

QImage solid(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class PlaybackViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(100, 100);
        view.SetCellSize(99, 99);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Indices of the frames shown until `count` have been seen, with the
    // moment each was shown.
    std::vector<std::pair<int, qint64>> watch(int count, int timeoutMs = 5000) {
        std::vector<std::pair<int, qint64>> shown;
        QElapsedTimer clock;
        clock.start();
        const auto connection = QObject::connect(&view, &TPlaybackView::frameShown,
                                                 [&](int index) { shown.emplace_back(index, clock.elapsed()); });
        view.SetPlaying(true);
        (void)QTest::qWaitFor([&] { return static_cast<int>(shown.size()) >= count; }, timeoutMs);
        view.SetPlaying(false);
        QObject::disconnect(connection);
        return shown;
    }

    TPlaybackView view;
};

TEST_F(PlaybackViewTest, FramesFollowInOrderAndLoop) {
    for (QColor c : {Qt::red, Qt::green, Qt::blue}) view.AppendFrame(solid(20, 20, c), 10);
    view.SetVisibleFrame(0);
    std::vector<int> order;
    for (const auto& [index, at] : watch(8)) order.push_back(index);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1}));
}

TEST_F(PlaybackViewTest, WithoutLoopingItStopsOnTheLastFrame) {
    for (int i = 0; i < 3; ++i) view.AppendFrame(solid(20, 20, Qt::gray), 10);
    view.SetLooping(false);
    view.SetVisibleFrame(1);
    QSignalSpy spy(&view, &TPlaybackView::frameShown);
    view.SetPlaying(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.IsPlaying(); }, 2000));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 1);
    EXPECT_EQ(spy[1][0].toInt(), 2);
    EXPECT_EQ(view.VisibleFrame(), 2);
}

TEST_F(PlaybackViewTest, EachFrameWaitsForItsOwnDelay) {
    view.AppendFrame(solid(20, 20, Qt::red), 10);
    view.AppendFrame(solid(20, 20, Qt::green), 150);
    const auto shown = watch(4);
    ASSERT_GE(shown.size(), 4u);
    // Due times count from the first frame on screen, so a frame shown late
    // shortens the wait for the next one: bound each frame from the start.
    // Lower bounds only: a loaded machine may be late, never early.
    EXPECT_GE(shown[1].second - shown[0].second, 10 - 1);
    EXPECT_GE(shown[2].second - shown[0].second, 10 + 150 - 1);
    EXPECT_GE(shown[3].second - shown[0].second, 10 + 150 + 10 - 1);
}

TEST_F(PlaybackViewTest, ALateFrameIsWaitedForThenShownAtOnceAndTimedFromThen) {
    view.SetFrameCount(3);
    view.SetFrame(0, solid(20, 20, Qt::red), 10);
    QElapsedTimer clock;
    std::vector<std::pair<int, qint64>> shown;
    QObject::connect(&view, &TPlaybackView::frameShown, [&](int index) { shown.emplace_back(index, clock.elapsed()); });
    clock.start();
    view.SetPlaying(true);
    QTest::qWait(100);
    // Frame 1 is long due: the first stays on screen, nothing is skipped.
    EXPECT_TRUE(view.IsWaiting());
    EXPECT_EQ(view.VisibleFrame(), 0);
    ASSERT_EQ(shown.size(), 1u);
    view.SetFrame(1, solid(20, 20, Qt::green), 150);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].first, 1);
    view.SetFrame(2, solid(20, 20, Qt::blue), 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 4; }, 5000));
    EXPECT_EQ(shown[2].first, 2);
    EXPECT_EQ(shown[3].first, 0);
    // Frame 1's 150 ms count from its late arrival, not from when it was due.
    EXPECT_GE(shown[2].second - shown[1].second, 150 - 1);
}

TEST_F(PlaybackViewTest, LeftOutFramesArePassedOverAndDroppedOnesWaitedFor) {
    view.SetFrameCount(4);
    for (int k : {0, 1, 3}) view.SetFrame(k, solid(20, 20, Qt::gray), 10);
    view.SkipFrame(2);
    std::vector<int> order;
    for (const auto& [index, at] : watch(6)) order.push_back(index);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 0, 1, 3}));

    view.SetVisibleFrame(3);
    view.DropFrame(0);
    EXPECT_TRUE(view.FrameImage(0).isNull());
    EXPECT_EQ(view.HeldFrames(), 2);
    QSignalSpy spy(&view, &TPlaybackView::frameShown);
    view.SetPlaying(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.IsWaiting(); }, 2000));
    EXPECT_EQ(view.VisibleFrame(), 3);
    // No picture will come for it: playing goes on with the frames held.
    view.EndFrames();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 4; }, 2000));
    view.SetPlaying(false);
    for (int i = 0; i < spy.count(); ++i) EXPECT_NE(spy[i][0].toInt(), 0);
}

TEST_F(PlaybackViewTest, DelaysBelowTenMillisecondsBecomeTen) {
    view.AppendFrame(solid(4, 4, Qt::red), 8);
    view.AppendFrame(solid(4, 4, Qt::red), -5);
    view.AppendFrame(solid(4, 4, Qt::red), 125);
    EXPECT_EQ(view.FrameDelay(0), 10);
    EXPECT_EQ(view.FrameDelay(1), 10);
    EXPECT_EQ(view.FrameDelay(2), 125);
}

TEST_F(PlaybackViewTest, FramesAreKeptReducedToTheCellAndDrawnCentred) {
    view.AppendFrame(solid(300, 150, Qt::red), 100);
    view.AppendFrame(solid(40, 20, Qt::blue), 100);
    EXPECT_EQ(view.FrameImage(0).size(), QSize(99, 49));
    EXPECT_EQ(view.FrameImage(1).size(), QSize(40, 20));

    view.SetEnlargeSmall(false);
    view.SetVisibleFrame(1);
    const QImage shown = view.grab().toImage();
    // 40 x 20 at its own size in the 99 x 99 cell: left 29, top 39.
    EXPECT_EQ(shown.pixelColor(29, 39), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(68, 58), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(28, 39), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(69, 58), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(49, 38), QColor(Qt::white));
}

TEST_F(PlaybackViewTest, ClearStopsAndEmpties) {
    view.AppendFrame(solid(4, 4, Qt::red), 10);
    view.SetPlaying(true);
    EXPECT_TRUE(view.IsPlaying());
    view.Clear();
    EXPECT_FALSE(view.IsPlaying());
    EXPECT_EQ(view.FrameCount(), 0);
    EXPECT_EQ(view.VisibleFrame(), -1);
    view.SetVisibleFrame(3);  // nothing to show: ignored
    view.SetPlaying(true);
    EXPECT_FALSE(view.IsPlaying());
    EXPECT_TRUE(view.FrameImage(0).isNull());
}

}  // namespace
}  // namespace loopsmith
