// The bitmap button's looks, its caption, and the swap of its looks that
// playback uses.

#include "chrome/bitmap_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "chrome/skin.h"

namespace loopsmith {
namespace {

// Both the looks and the button's geometry use this size, so a look covers the button exactly; the
// probe point (45, 30) and the caption band are measured inside it.
constexpr QSize kSize{90, 82};

// A look of one colour with an olive corner, as the skin files have.
QPixmap look(QRgb colour) {
    QImage image(kSize, QImage::Format_RGB32);
    image.fill(colour);
    // The corner gets the skin's transparent colour, so a test can tell whether the button shows
    // the window's white through it.
    image.setPixel(0, 0, kSkinTransparent);
    return QPixmap::fromImage(image);
}

const QRgb kNormal = qRgb(40, 60, 160), kHot = qRgb(90, 140, 210), kDisabled = qRgb(150, 150, 150);

// The button on a white window, so transparent pixels show white.
struct TButtonOnWindow {
    QWidget window;
    TBmpButton* button;

    // The button is parented to the window, so the window's destructor frees it.
    TButtonOnWindow() : button(new TBmpButton(&window)) {
        window.setAutoFillBackground(true);
        window.setPalette(QPalette(Qt::white));
        window.resize(200, 120);
        button->setGeometry(QRect(QPoint(10, 10), kSize));
    }
    // The grab covers only the button's rectangle, so pixel coordinates in the shot are
    // button-local and (0, 0) is the olive corner of each look.
    QImage shot() { return window.grab(QRect(QPoint(10, 10), kSize)).toImage(); }
    void hover(bool on) {
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QEnterEvent enterEvent(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
        // The event goes straight to the button, so its hot state changes without a real cursor or
        // a shown window.
        if (on)
            QApplication::sendEvent(button, &enterEvent);
        else
            QApplication::sendEvent(button, &leave);
    }
};

// The steps run in order: normal, then hot, then disabled while still hot, then back to plain
// normal.
TEST(BitmapButton, NormalHotAndDisabledLooks) {
    TButtonOnWindow w;
    w.button->SetPictures(look(kNormal), look(kHot), look(kDisabled));
    const QPoint middle(45, 30);

    EXPECT_EQ(w.shot().pixel(middle), kNormal);
    EXPECT_EQ(w.shot().pixel(0, 0), qRgb(255, 255, 255)) << "olive is transparent";

    w.hover(true);
    EXPECT_TRUE(w.button->IsHot());
    EXPECT_EQ(w.shot().pixel(middle), kHot);

    w.button->setEnabled(false);
    EXPECT_EQ(w.shot().pixel(middle), kDisabled) << "disabled wins over hot";

    // Re-enabling before the leave means the last check sees the look with neither state set.
    w.button->setEnabled(true);
    w.hover(false);
    EXPECT_EQ(w.shot().pixel(middle), kNormal);
}

// System buttons have no disabled look: the normal one, greyed.
TEST(BitmapButton, WithoutDisabledLookTheNormalOneIsGreyed) {
    TButtonOnWindow w;
    w.button->SetPictures(look(kNormal), look(kHot));
    w.button->setEnabled(false);
    // A greyed pixel has equal red, green and blue, yet differs from kNormal (40, 60, 160), whose
    // channels are unequal.
    const QRgb shown = w.shot().pixel(45, 30);
    EXPECT_NE(shown, kNormal);
    EXPECT_EQ(qRed(shown), qGreen(shown));
    EXPECT_EQ(qGreen(shown), qBlue(shown));
}

// Counts pixels with red and green above 200, whatever their blue; QRect's right() and bottom()
// are inclusive, so every row and column of the area is visited. A blue kNormal pixel has red 40,
// so only caption pixels count.
int whitishPixels(const QImage& image, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) > 200) ++count;
    return count;
}

TEST(BitmapButton, CaptionIsWhiteInTheBottomBand) {
    TButtonOnWindow w;
    w.button->SetPictures(look(kNormal), look(kHot));
    // Upper ends at row 77 - kCaptionBand and the band starts at row 80 - kCaptionBand, leaving
    // two rows unchecked between them; two columns are skipped on each side.
    const QRect upper(2, 2, kSize.width() - 4, kSize.height() - TBmpButton::kCaptionBand - 6);
    const QRect band(2, kSize.height() - TBmpButton::kCaptionBand - 2, kSize.width() - 4, TBmpButton::kCaptionBand);
    // The band starts with no whitish pixels, so any found later come from the caption.
    EXPECT_EQ(whitishPixels(w.shot(), band), 0);

    w.button->setText("Play");
    const QImage shot = w.shot();
    EXPECT_GT(whitishPixels(shot, band), 10);
    EXPECT_EQ(whitishPixels(shot, upper), 0);
}

TEST(BitmapButton, ExchangeSwapsNormalAndHotBothWays) {
    TButtonOnWindow w;
    w.button->SetPictures(look(kNormal), look(kHot), look(kDisabled));
    const QRgb stopUp = qRgb(200, 30, 30), stopHot = qRgb(240, 90, 90);
    QPixmap altUp = look(stopUp), altHot = look(stopHot);

    // The call takes both pixmaps by reference: the button shows the new pair and the arguments
    // receive the pair it showed before.
    w.button->ExchangePictures(altUp, altHot);
    EXPECT_EQ(w.shot().pixel(45, 30), stopUp);
    EXPECT_EQ(w.shot().pixel(0, 0), qRgb(255, 255, 255)) << "swapped-in looks are transparent too";
    EXPECT_EQ(altUp.toImage().pixel(45, 30), kNormal);
    EXPECT_EQ(altHot.toImage().pixel(45, 30), kHot);
    w.hover(true);
    EXPECT_EQ(w.shot().pixel(45, 30), stopHot);
    w.button->setEnabled(false);
    EXPECT_EQ(w.shot().pixel(45, 30), kDisabled) << "the disabled look is not exchanged";

    w.button->setEnabled(true);
    w.hover(false);
    // A second exchange with the same variables swaps the pairs back, so toggling needs no copies.
    w.button->ExchangePictures(altUp, altHot);
    EXPECT_EQ(w.shot().pixel(45, 30), kNormal);
    EXPECT_EQ(altUp.toImage().pixel(45, 30), stopUp);
}

// With no skin at all the button is still a visible, clickable button.
TEST(BitmapButton, PlainButtonWithoutPicturesStillWorks) {
    // Without SetPictures the button is drawn by the widget style, so the window must be shown and
    // exposed before the grab.
    TButtonOnWindow w;
    w.button->setText("Save as");
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    const QImage shot = w.shot();
    // (45, 10) lies inside the button, so a non-white pixel there shows the button painted
    // something.
    EXPECT_NE(shot.pixel(45, 10), qRgb(255, 255, 255));
    EXPECT_GT(whitishPixels(shot, QRect(10, 30, 70, 22)), 10) << "the caption";

    QSignalSpy clicked(w.button, &QAbstractButton::clicked);
    QTest::mouseClick(w.button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(BitmapButton, TagIsAPropertyByName) {
    TBmpButton button;
    // QObject::setProperty returns true only for a declared property, not a dynamic one, so this
    // checks that "tag" is declared.
    EXPECT_TRUE(button.setProperty("tag", 7));
    EXPECT_EQ(button.Tag(), 7);
    EXPECT_EQ(button.property("tag").toInt(), 7);
}

}  // namespace
}  // namespace loopsmith
