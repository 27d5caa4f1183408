// The shadow behind the borderless windows: its picture (outline, in-place
// blur, premultiplied colour) and its window following the owner's moves,
// resizes, showing and hiding, with compositing forced on where the platform
// has none.

#include "chrome/shadow_window.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <memory>
#include <optional>

#include "app/add_image_dialog.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/options.h"
#include "chrome/app_path.h"
#include "chrome/window_frame.h"
#include "dialogs/properties_dialog.h"
#include "frames/thumb_strip.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// The bounds of the pixels whose blue byte is not zero.
QRect nonZeroBounds(const TShadowPicture& picture) {
    // A default QRect is null, and uniting it with a rectangle gives that rectangle, so the first
    // lit pixel sets the bounds.
    QRect bounds;
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            if (picture.Pixel(x, y)[0] != 0) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(ShadowPicture, SquareBlursFurtherDownAndSidewaysThanUp) {
    TShadowPicture picture;
    picture.Resize(48, 48);
    // Every alpha byte is set to 7 beforehand, so the last check shows that filling and blurring
    // touch only the colour bytes.
    for (std::size_t i = 3; i < picture.Bytes.size(); i += 4) picture.Bytes[i] = 7;
    const QRect square(16, 16, 16, 16);
    FillShadowShape(picture, square, 255);
    for (const int d : {1, 2, 3}) BlurShadowPass(picture, d);

    // The square covers columns and rows 16..31. After the three passes, light reaches 6 rows
    // above it, 14 columns to each side, and down to the last row, 47.
    EXPECT_EQ(nonZeroBounds(picture), QRect(QPoint(2, 10), QPoint(45, 47)));
    const std::uint8_t* centre = picture.Pixel(24, 24);
    // The centre is 8 pixels inside the square, yet it drops to 209, and the same value lands in
    // the blue, green and red bytes.
    EXPECT_EQ(centre[0], 209);
    EXPECT_EQ(centre[1], 209);
    EXPECT_EQ(centre[2], 209);
    for (std::size_t i = 3; i < picture.Bytes.size(); i += 4) ASSERT_EQ(picture.Bytes[i], 7) << "alpha at byte " << i;
}

// Clamped neighbours of a white picture are white, whatever its size; an
// edge read as black would darken it.
TEST(ShadowPicture, BlurClampsAtTheEdgesOfAnyPicture) {
    // 0x0 runs every step on an empty picture, and the pixel loop below runs no times.
    for (const QSize size : {QSize(1, 1), QSize(2, 3), QSize(7, 1), QSize(0, 0)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        TShadowPicture picture;
        picture.Resize(size.width(), size.height());
        FillShadowShape(picture, QRect(QPoint(0, 0), size), 255);
        for (const int d : {1, 2, 3}) BlurShadowPass(picture, d);
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x) EXPECT_EQ(picture.Pixel(x, y)[0], 255) << x << "," << y;
    }
}

TEST(ShadowPicture, OutlineIsEmptyUnderTheOwnersShapeOnly) {
    // A rounded owner: its top row, left column and corners are outside.
    QWidget owner;
    owner.resize(60, 40);
    ApplyWindowShape(owner);
    TShadowPicture picture;
    // The picture is 32 larger in each dimension, so the owner's pixel (x, y) is the picture's (x
    // + 16, y + 16).
    picture.Resize(60 + 32, 40 + 32);
    DrawShadowOutline(picture, ShadowOwnerShape(owner));
    // The outline's grey becomes the alpha here, so the loop can read coverage from byte 3.
    PremultiplyShadow(picture, kShadowColor, true);

    const QRegion shape = owner.mask().translated(kShadowMargin, kShadowMargin);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x) {
            if (shape.contains(QPoint(x, y))) {
                ASSERT_EQ(picture.Pixel(x, y)[3], 0) << x << "," << y;
            }
        }
    // The owner's own top-left pixel and left column lie outside its shape
    // and so carry halo.
    EXPECT_GT(picture.Pixel(16, 16)[3], 0);
    EXPECT_GT(picture.Pixel(16, 36)[3], 0);

    // Without a mask the whole rectangle is the shape.
    QWidget plain;
    plain.resize(60, 40);
    // The same picture is reused, so a zero at (16, 16) shows the second outline redrew it; (15,
    // 16), one column left of the owner, is outside the shape and lit.
    DrawShadowOutline(picture, ShadowOwnerShape(plain));
    EXPECT_EQ(picture.Pixel(16, 16)[0], 0);
    EXPECT_GT(picture.Pixel(15, 16)[0], 0);
}

TEST(ShadowPicture, ColourIsPremultipliedByTheOutlinesGrey) {
    struct Case {
        std::uint8_t grey;
        int red, green, blue;
    } const kCases[] = {{255, 74, 121, 161}, {128, 37, 60, 80}, {0, 0, 0, 0}, {1, 0, 0, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.grey));
        TShadowPicture picture;
        picture.Resize(1, 1);
        FillShadowShape(picture, QRect(0, 0, 1, 1), c.grey);
        PremultiplyShadow(picture, kShadowColor, true);
        // Bytes are stored blue, green, red, alpha.
        const std::uint8_t* p = picture.Pixel(0, 0);
        EXPECT_EQ(p[3], c.grey);
        EXPECT_EQ(p[2], c.red);
        EXPECT_EQ(p[1], c.green);
        EXPECT_EQ(p[0], c.blue);
        // The image shown carries the same premultiplied bytes.
        const QRgb shown = reinterpret_cast<const QRgb*>(ShadowImage(picture).constScanLine(0))[0];
        EXPECT_EQ(shown, qRgba(c.red, c.green, c.blue, c.grey));
    }
}

TEST(ShadowPicture, RecolouringKeepsAlphaAndStartsFromIt) {
    TShadowPicture picture;
    picture.Resize(1, 1);
    FillShadowShape(picture, QRect(0, 0, 1, 1), 128);
    PremultiplyShadow(picture, kShadowColor, true);
    // Pure red: the earlier colour must not leak into the new one.
    PremultiplyShadow(picture, 0x0000ff, false);
    const std::uint8_t* p = picture.Pixel(0, 0);
    EXPECT_EQ(p[3], 128);
    EXPECT_EQ(p[2], 128);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[0], 0);
}

// --- The window following its owner ---

class ShadowWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // (100, 80) with 782 x 516 makes the expected shadow geometry (84, 64, 814, 548): each
        // side moves out by 16.
        owner = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        owner->setGeometry(100, 80, 782, 516);
        ApplyWindowShape(*owner);
        shadow = AttachWindowShadow(owner.get());
        // The platform used in the tests reports no compositing, as the later test shows, and
        // without it the shadow never appears; forcing it on lets these tests see it.
        shadow->ForceCompositing(true);
    }

    void showOwner() {
        owner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    }

    bool shadowAt(QPoint ownerPos) {
        // The shadow follows moves after the event loop runs, so this polls for up to 2000 ms
        // until the shadow's top-left is 16 pixels up and left of the owner.
        return QTest::qWaitFor([&] { return shadow->pos() == ownerPos - QPoint(16, 16); }, 2000);
    }

    std::unique_ptr<QWidget> owner;
    // The QPointer goes null when the shadow is destroyed, which lets the test see it freed along
    // with its owner.
    QPointer<TFormShadow> shadow;
};

TEST_F(ShadowWindowTest, SitsBehindTheOwnerSixteenPixelsLargerOnEachSide) {
    // The shadow is hidden and has not rendered until its owner is shown.
    EXPECT_FALSE(shadow->isVisible());
    EXPECT_EQ(shadow->RenderCount(), 0);
    showOwner();
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_EQ(shadow->geometry(), QRect(84, 64, 814, 548));
    EXPECT_EQ(shadow->Picture().Size(), QSize(814, 548));
    EXPECT_EQ(shadow->ShadowColor(), kShadowColor);
    EXPECT_EQ(shadow->RenderCount(), 1);
    // (407, 274) is the owner's centre in picture coordinates, which lies inside its shape, so no
    // shadow is drawn there.
    EXPECT_EQ(shadow->Picture().Pixel(16 + 391, 16 + 258)[3], 0);
    EXPECT_FALSE(shadow->isActiveWindow());
}

TEST_F(ShadowWindowTest, MovesWithTheOwnerWithoutRenderingAgain) {
    showOwner();
    // The destinations include the origin and a negative x; each one needs only a move, so
    // RenderCount stays at 1.
    for (const QPoint to : {QPoint(300, 200), QPoint(0, 0), QPoint(-50, 10)}) {
        owner->move(to);
        EXPECT_TRUE(shadowAt(to)) << to.x() << "," << to.y();
    }
    EXPECT_EQ(shadow->size(), QSize(814, 548));
    EXPECT_EQ(shadow->RenderCount(), 1);
}

TEST_F(ShadowWindowTest, ResizeRendersAtTheNewSize) {
    showOwner();
    owner->resize(400, 300);
    // The shape is applied again after the resize so the mask matches the new size; 400 x 300 plus
    // 32 gives 432 x 332, and the render count reaches 2.
    ApplyWindowShape(*owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shadow->size() == QSize(432, 332); }, 2000));
    EXPECT_EQ(shadow->Picture().Size(), QSize(432, 332));
    EXPECT_EQ(shadow->RenderCount(), 2);
    EXPECT_TRUE(shadow->isVisible());
}

TEST_F(ShadowWindowTest, HiddenWhileTheOwnerIsHiddenMinimizedOrMaximized) {
    owner->setMinimumSize(0, 0);
    showOwner();
    struct Step {
        const char* name;
        // Each step is a pointer to a QWidget member, called on the owner through ->* below,
        // paired with whether the shadow should be visible afterwards.
        void (QWidget::*act)();
        bool shadowVisible;
    } const kSteps[] = {
        {"hide", &QWidget::hide, false},           {"show", &QWidget::show, true},
        {"minimize", &QWidget::showMinimized, false}, {"restore", &QWidget::showNormal, true},
        {"maximize", &QWidget::showMaximized, false}, {"restore", &QWidget::showNormal, true},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        (owner.get()->*step.act)();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shadow->isVisible() == step.shadowVisible; }, 2000));
    }
    // After the last restore the shadow again sits 16 pixels outside the owner on every side.
    EXPECT_EQ(shadow->geometry(), owner->geometry().adjusted(-16, -16, 16, 16));
}

TEST_F(ShadowWindowTest, RecolourDoesNotBlurAgain) {
    showOwner();
    const int renders = shadow->RenderCount();
    // x = 12 is four columns left of the owner's edge at 16, in the halo, so its alpha is
    // non-zero.
    const std::uint8_t alpha = shadow->Picture().Pixel(12, 16 + 258)[3];
    ASSERT_GT(alpha, 0);
    // 0xff0000 is blue in this byte order, so blue = alpha*255/255 = alpha while green and red
    // become 0, and RenderCount shows no new blur was done.
    shadow->SetShadowColor(0xff0000);  // pure blue
    EXPECT_EQ(shadow->RenderCount(), renders);
    const std::uint8_t* p = shadow->Picture().Pixel(12, 16 + 258);
    EXPECT_EQ(p[3], alpha);
    EXPECT_EQ(p[0], alpha);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
}

// The platform's own answer (offscreen has no compositing) and a forced "no".
TEST_F(ShadowWindowTest, WithoutCompositingNeverShows) {
    EXPECT_FALSE(ShadowCompositingAvailable());
    // The empty optional leaves the decision to the platform's answer; false forces compositing
    // off. Either way, no show, move, minimize, restore or resize brings the shadow up.
    for (const std::optional<bool> forced : {std::optional<bool>(), std::optional<bool>(false)}) {
        shadow->ForceCompositing(forced);
        owner->hide();
        showOwner();
        owner->move(200, 150);
        owner->showMinimized();
        owner->showNormal();
        owner->resize(500, 400);
        QTest::qWait(50);
        EXPECT_FALSE(shadow->isVisible());
        // The owner keeps the geometry it was given, so the hidden shadow leaves its owner's
        // position and size unchanged.
        EXPECT_EQ(owner->geometry(), QRect(200, 150, 500, 400));
    }
}

TEST_F(ShadowWindowTest, ReattachingFollowsOnlyTheNewOwner) {
    showOwner();
    QWidget other(nullptr, Qt::Window | Qt::FramelessWindowHint);
    other.setGeometry(500, 400, 200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Attaching repositions at once around the new owner, to (500-16, 400-16) at 200+32 by 100+32,
    // and stops following the first owner.
    shadow->AttachForm(&other);
    EXPECT_EQ(shadow->geometry(), QRect(484, 384, 232, 132));
    owner->move(10, 10);
    QTest::qWait(50);
    EXPECT_EQ(shadow->pos(), QPoint(484, 384));
    other.move(600, 450);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shadow->pos() == QPoint(584, 434); }, 2000));

    // Detaching hides the shadow, and later moves or a hide and show of the former owner do not
    // bring it back.
    shadow->AttachForm(nullptr);
    EXPECT_FALSE(shadow->isVisible());
    other.move(0, 0);
    other.hide();
    other.show();
    QTest::qWait(50);
    EXPECT_FALSE(shadow->isVisible());
}

TEST_F(ShadowWindowTest, FreedWithItsOwnerAndSafeWhenTheOwnerGoesFirst) {
    // Deleting the owner also deletes the shadow attached to it, as the null QPointer shows.
    owner.reset();
    EXPECT_TRUE(shadow.isNull());

    // A shadow the owner does not own outlives it harmlessly.
    TFormShadow standalone;
    standalone.ForceCompositing(true);
    auto other = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    other->resize(100, 80);
    standalone.AttachForm(other.get());
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
    EXPECT_TRUE(standalone.isVisible());
    // Destroying the owner of a shadow it does not own clears Owner() and hides the shadow. With
    // no owner, SetShadowVisible(true) and a recolour still leave it hidden.
    other.reset();
    EXPECT_EQ(standalone.Owner(), nullptr);
    EXPECT_FALSE(standalone.isVisible());
    standalone.SetShadowVisible(true);
    standalone.SetShadowColor(0x123456);
    EXPECT_FALSE(standalone.isVisible());
}

// --- The program's windows ---

class WindowShadowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The windows load their skin from the app directory and write options to a temporary
        // file; the message box hook answers Ok so no modal box blocks the test.
        SetAppPath(QStringLiteral(LOOPSMITH_APP_DIR));
        SetOptionsFilePath(QString::fromStdString((test::TempDir() / "shadow-window-Options.ini").string()));
        MessageBoxHook() = [](const TMessageBoxRequest&) { return QMessageBox::Ok; };
    }
    void TearDown() override {
        // The hook and paths are reset so later tests see no leftover state.
        MessageBoxHook() = {};
        SetOptionsFilePath(QString());
        SetAppPath(QString());
    }

    static void expectShadowBehind(QWidget& window) {
        // The shadow is looked up as a child of the window, which also shows the window created
        // and owns it.
        auto* shadow = window.findChild<TFormShadow*>();
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->Owner(), &window);
        EXPECT_EQ(shadow->ShadowColor(), kShadowColor);
        // Compositing is forced on before showing, because the test platform reports none.
        shadow->ForceCompositing(true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(shadow->isVisible());
        EXPECT_EQ(shadow->geometry(), window.geometry().adjusted(-16, -16, 16, 16));
        // Cut to the window's rounded shape: its top-left pixel casts no
        // shadow of its own, so the halo shows through there.
        EXPECT_GT(shadow->Picture().Pixel(16, 16)[3], 0);
        window.hide();
        EXPECT_FALSE(shadow->isVisible());
    }
};

TEST_F(WindowShadowsTest, EveryWindowCastsOne) {
    {
        // Each window lives in its own scope, so it and its shadow are destroyed before the next
        // one is built.
        TFrmLoopsmith window;
        expectShadowBehind(window);
    }
    {
        TThumbStrip strip;
        // The add-image dialog is built on a thumb strip, which must outlive it.
        TFrmAddImage dialog(strip);
        expectShadowBehind(dialog);
    }
    TFrmPro properties;
    expectShadowBehind(properties);
}

}  // namespace
}  // namespace loopsmith
