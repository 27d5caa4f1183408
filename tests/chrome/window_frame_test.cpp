// The windows' rounded shape and dragging by the title band.

#include "chrome/window_frame.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QWidget>

namespace loopsmith {
namespace {

// Three sizes are checked. The whole top row (y 0) and the whole left column (x 0) must lie
// outside, yet the right column and bottom row are inside away from the corners. For 452 x 286,
// right is 451 and bottom is 285: (451, 1) is outside, while (451, 143) is inside.
TEST(WindowShape, TopRowLeftColumnAndCornersAreOutside) {
    for (const QSize size : {QSize(782, 516), QSize(362, 466), QSize(452, 286)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const QRegion shape = RoundedWindowRegion(size);
        const int right = size.width() - 1, bottom = size.height() - 1;
        for (int x = 0; x <= right; ++x) EXPECT_FALSE(shape.contains(QPoint(x, 0))) << "top row, x " << x;
        for (int y = 0; y <= bottom; ++y) EXPECT_FALSE(shape.contains(QPoint(0, y))) << "left column, y " << y;
        // One to three points at each corner are cut. Below, (2, 2) and (5, 1) must be inside,
        // which bounds how far the rounding reaches.
        for (const QPoint corner : {QPoint(1, 1), QPoint(2, 1), QPoint(1, 2), QPoint(right, 1), QPoint(1, bottom),
                                    QPoint(right, bottom), QPoint(right - 1, bottom)})
            EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
        // The edges themselves, away from the corners, are inside, right and
        // bottom included.
        for (const QPoint edge : {QPoint(size.width() / 2, 1), QPoint(1, size.height() / 2),
                                  QPoint(right, size.height() / 2), QPoint(size.width() / 2, bottom), QPoint(5, 1),
                                  QPoint(2, 2)})
            EXPECT_TRUE(shape.contains(edge)) << edge.x() << "," << edge.y();
    }
}

// The mask must equal the region built from the size the widget has when ApplyWindowShape runs, so
// the widget is resized first.
TEST(WindowShape, AppliedAsTheWindowsMask) {
    QWidget window;
    window.resize(452, 286);
    ApplyWindowShape(window);
    EXPECT_EQ(window.mask(), RoundedWindowRegion(QSize(452, 286)));
}

// A 1 x 1 window or a zero-width window yields an empty region, while a 4 x 4 window already
// yields a shape.
TEST(WindowShape, TinyWindowsGetNoShapeInsteadOfABrokenOne) {
    EXPECT_TRUE(RoundedWindowRegion(QSize(1, 1)).isEmpty());
    EXPECT_TRUE(RoundedWindowRegion(QSize(0, 50)).isEmpty());
    EXPECT_FALSE(RoundedWindowRegion(QSize(4, 4)).isEmpty());
}

// Without a window manager that moves windows (the offscreen platform), the
// band drags the window itself, whatever the button.
TEST(MoveBand, AnyButtonDragsTheWindow) {
    // Each button gets a fresh frameless window, so one button's drag cannot shift the next case's
    // starting position.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.setGeometry(100, 80, 300, 200);
        auto* band = new QLabel(&window);
        band->setGeometry(0, 0, 300, 32);
        InstallMoveBand(*band);
        window.show();
        // Waiting for exposure lets the window take its position before start is read.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QPoint start = window.pos();

        // The press is at (10, 10) and the move goes to (40, 25), so the pointer moves by (30,
        // 15). The window must move by exactly that amount.
        QTest::mousePress(band, button, {}, QPoint(10, 10));
        QTest::mouseMove(band, QPoint(40, 25));
        QTest::mouseRelease(band, button, {}, QPoint(40, 25));
        EXPECT_EQ(window.pos(), start + QPoint(30, 15));

        // Once released, moving the mouse over the band moves nothing.
        const QPoint settled = window.pos();
        // The event is built by hand so that both the button and the held buttons are NoButton,
        // making it a plain hover after the release.
        QMouseEvent hover(QEvent::MouseMove, QPointF(20, 20), band->mapToGlobal(QPointF(20, 20)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(band, &hover);
        EXPECT_EQ(window.pos(), settled);
    }
}

}  // namespace
}  // namespace loopsmith
