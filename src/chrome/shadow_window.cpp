/*
 * Draws a soft coloured halo behind a borderless window and keeps it following that window. The
 * free functions build the picture in stages: DrawShadowOutline fills the owner's shape and blurs
 * it with FillShadowShape and BlurShadowPass, PremultiplyShadow turns the grey levels into alpha
 * and colour, and ShadowImage converts the bytes into something to paint. TFormShadow watches its
 * owner through an event filter. Moves only reposition it, while resizes, showing, hiding and
 * state changes go through followOwner, which renders again when needed and then shows or hides
 * the window. The alpha byte kept in m_picture lets a colour change skip the blur.
 */
#include "chrome/shadow_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>

#include "chrome/x11_windows.h"

namespace loopsmith {

namespace {

// The three passes run in this order, each on the result of the one before, so the halo spreads a
// little further with each pass.
constexpr int kBlurDistances[] = {1, 2, 3};

TPremultiplyTable buildPremultiplyTable() {
    TPremultiplyTable table{};
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) table[i][j] = static_cast<std::uint8_t>(i * j / 255);
    return table;
}

// The four diagonal neighbours of one byte, their offsets already clamped.
int diagonalSum(const TShadowPicture& picture, int left, int right, int up, int down, int channel) {
    // Four bytes of at most 255 sum to at most 1020, and the caller's shift by 2 brings that back
    // to 255 or less.
    return picture.Pixel(left, up)[channel] + picture.Pixel(right, up)[channel] +
           picture.Pixel(left, down)[channel] + picture.Pixel(right, down)[channel];
}

}  // namespace

TRGB ColorToRGB(std::uint32_t color) {
    return MakeRGB(static_cast<uint8_t>(color & 0xff), static_cast<uint8_t>((color >> 8) & 0xff),
                   static_cast<uint8_t>((color >> 16) & 0xff));
}

void TShadowPicture::Resize(int width, int height) {
    // A side that is zero or negative gives the default empty picture, which keeps Width and
    // Height consistent with Bytes.
    if (width <= 0 || height <= 0) {
        *this = {};
        return;
    }
    Width = width;
    Height = height;
    // Every byte, alpha included, starts at 0.
    Bytes.assign(static_cast<std::size_t>(width) * height * 4, 0);
}

const TPremultiplyTable& PremultiplyTable() {
    static const TPremultiplyTable table = buildPremultiplyTable();
    return table;
}

QRegion ShadowOwnerShape(const QWidget& owner) {
    const QRegion mask = owner.mask();
    return mask.isEmpty() ? QRegion(owner.rect()) : mask;
}

void FillShadowShape(TShadowPicture& picture, const QRegion& shape, std::uint8_t level) {
    const QRegion clipped = shape & QRect(0, 0, picture.Width, picture.Height);
    for (const QRect& rect : clipped) {
        // QRect's right and bottom edges are inclusive, so both loops include their last row and
        // column.
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) std::fill_n(picture.Pixel(x, y), 3, level);
        }
    }
}

void BlurShadowPass(TShadowPicture& picture, int d) {
    // In an empty picture these are -1 and neither loop runs.
    const int lastX = picture.Width - 1, lastY = picture.Height - 1;
    for (int y = 0; y <= lastY; ++y) {
        // Near the edges the offsets are clamped rather than wrapped. On row 0 with d = 3, "up" is
        // row 0 itself.
        const int up = std::clamp(y - d, 0, lastY), down = std::clamp(y + d, 0, lastY);
        for (int x = 0; x <= lastX; ++x) {
            const int left = std::clamp(x - d, 0, lastX), right = std::clamp(x + d, 0, lastX);
            std::uint8_t* pixel = picture.Pixel(x, y);
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = static_cast<std::uint8_t>(diagonalSum(picture, left, right, up, down, channel) >> 2);
        }
    }
}

void DrawShadowOutline(TShadowPicture& picture, const QRegion& shape) {
    // Bytes left from an earlier render, including the alpha written by PremultiplyShadow, are
    // cleared first.
    std::fill(picture.Bytes.begin(), picture.Bytes.end(), std::uint8_t{0});
    const QRegion placed = shape.translated(kShadowMargin, kShadowMargin);
    // The shape is shifted by the margin, so the owner's (0, 0) lands at (16, 16) in the picture.
    FillShadowShape(picture, placed, 255);
    for (const int d : kBlurDistances) BlurShadowPass(picture, d);
    // Filling the shape black again after the blur leaves the halo empty under the owner, so only
    // the glow outside the outline remains.
    FillShadowShape(picture, placed, 0);
}

void PremultiplyShadow(TShadowPicture& picture, std::uint32_t color, bool recomputeAlpha) {
    const TPremultiplyTable& m = PremultiplyTable();
    const TRGB rgb = ColorToRGB(color);
    for (std::size_t i = 0; i < picture.Bytes.size(); i += 4) {
        std::uint8_t* pixel = picture.Bytes.data() + i;
        // Blue, green and red all hold the same grey after the blur, so the blue byte stands for
        // the grey level. This must happen only right after a blur: once premultiplied, pixel[0]
        // holds colour, and only alpha keeps the outline.
        if (recomputeAlpha) pixel[3] = pixel[0];
        const std::uint8_t alpha = pixel[3];
        // For example, with blue 161 and alpha 128, the blue byte becomes 80.
        pixel[0] = m[rgb.b][alpha];
        pixel[1] = m[rgb.g][alpha];
        pixel[2] = m[rgb.r][alpha];
    }
}

QImage ShadowImage(const TShadowPicture& picture) {
    if (picture.Empty()) return {};
    QImage image(picture.Width, picture.Height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.Height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.Width; ++x) {
            const std::uint8_t* p = picture.Pixel(x, y);
            // The bytes are stored blue, green, red, alpha, and they are already premultiplied,
            // which matches the image format.
            line[x] = qRgba(p[2], p[1], p[0], p[3]);
        }
    }
    return image;
}

bool ShadowCompositingAvailable() {
    const QString platform = QGuiApplication::platformName();
    // Wayland composites, but a program cannot place its own top-level
    // windows there, so a halo could not follow its owner: none is shown.
    if (platform == QStringLiteral("xcb")) return X11CompositingManagerRunning();
    return false;
}

// --- The window ---

TFormShadow::TFormShadow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
    // Together with the window flags, these attributes keep the halo from taking input or focus
    // and give it a per-pixel transparent background.
    setObjectName(QStringLiteral("FormShadow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// Detaching removes the event filter from a surviving owner and hides the window.
TFormShadow::~TFormShadow() { AttachForm(nullptr); }

void TFormShadow::AttachForm(QWidget* form) {
    // Attaching the same owner again does nothing, which avoids a second event filter.
    if (form == m_owner) return;
    if (m_owner) m_owner->removeEventFilter(this);
    m_owner = form;
    // A new owner may have another shape, so the next render must redraw even if the size matches.
    m_dirty = true;
    if (!m_owner) {
        hide();
        return;
    }
    m_owner->installEventFilter(this);
    // An owner already on screen sends no show of its own.
    m_shown = m_owner->isVisible();
    followOwner();
}

void TFormShadow::SetShadowVisible(bool visible) {
    if (visible == m_shown) return;
    m_shown = visible;
    followOwner();
}

void TFormShadow::SetShadowColor(std::uint32_t color) {
    if (color == m_color) return;
    m_color = color;
    PushShadow(false);
}

bool TFormShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner) OwnerWndProc(*event);
    // Returning false lets every event reach the owner unchanged.
    return false;
}

// Stands in for the hook on the owner's window procedure: sees the owner's
// events after Qt has applied them, and never consumes one.
void TFormShadow::OwnerWndProc(QEvent& event) {
    switch (event.type()) {
    case QEvent::Move:
        // A move keeps the picture and only shifts the window.
        moveToOwner();
        break;
    case QEvent::Resize:
        // The size check in RenderShadow would not notice a mask that changed at the same size, so
        // a resize forces a redraw.
        m_dirty = true;
        followOwner();
        break;
    case QEvent::Show:
        SetShadowVisible(true);
        break;
    case QEvent::Hide:
        SetShadowVisible(false);
        break;
    case QEvent::WindowStateChange:
        // Minimizing, maximizing or going full screen makes followOwner hide the halo, and
        // returning to normal shows it again.
        followOwner();
        break;
    default:
        break;
    }
}

bool TFormShadow::ownerInNormalState() const {
    // Callers must make sure m_owner is not null.
    return !(m_owner->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// The display is asked again on every call unless a forced answer is set.
bool TFormShadow::composited() const { return m_forcedCompositing.value_or(ShadowCompositingAvailable()); }

void TFormShadow::moveToOwner() {
    // Moving back by the margin lines the picture's (16, 16) up with the owner's top-left corner.
    if (m_owner) move(m_owner->geometry().topLeft() - QPoint(kShadowMargin, kShadowMargin));
}

// After every change of the owner's place or state: rebuild the picture
// when needed, put the window over the owner's place, show or hide it.
void TFormShadow::followOwner() {
    if (!m_owner) return;
    // A maximized owner is not rendered, which avoids building a picture the size of the screen;
    // the window is hidden below anyway.
    if (!m_owner->isMaximized()) RenderShadow();
    if (!m_picture.Empty()) resize(m_picture.Size());
    moveToOwner();
    if (m_shown && ownerInNormalState() && !m_picture.Empty() && composited()) {
        show();
        // The stacking call is made only on the show path, right after the window is shown.
        X11StackBelow(*this, *m_owner);
    } else {
        hide();
    }
}

void TFormShadow::RenderShadow() {
    // While the owner is hidden, nothing is drawn and m_dirty stays set, so the first showing
    // draws the halo.
    if (!m_shown || !m_owner) return;
    const QSize ownerSize = m_owner->size();
    if (ownerSize.width() > kMaxShadowOwnerSide || ownerSize.height() > kMaxShadowOwnerSide) {
        // Clearing both the picture and the image leaves nothing to paint, and followOwner then
        // hides the window.
        m_picture = {};
        m_image = {};
        return;
    }
    // An owner of 400 x 300 gives a picture of 432 x 332.
    const QSize size = ownerSize + QSize(2 * kShadowMargin, 2 * kShadowMargin);
    if (m_picture.Size() != size) {
        m_dirty = true;
        // Resize zeroes the bytes, so a picture of a new size must always be drawn again.
        m_picture.Resize(size.width(), size.height());
    }
    if (!m_dirty) return;
    m_dirty = false;
    ++m_renderCount;
    DrawShadowOutline(m_picture, ShadowOwnerShape(*m_owner));
    PushShadow(true);
}

void TFormShadow::PushShadow(bool recomputeAlpha) {
    // The owner's opacity is read only here, so a later change to it takes effect at the next
    // push.
    m_constantAlpha = m_owner ? m_owner->windowOpacity() : 1.0;
    PremultiplyShadow(m_picture, m_color, recomputeAlpha);
    m_image = ShadowImage(m_picture);
    update();
}

void TFormShadow::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    // The halo fades together with a semi-transparent owner.
    painter.setOpacity(m_constantAlpha);
    painter.drawImage(0, 0, m_image);
}

TFormShadow* AttachWindowShadow(QWidget* window) {
    // Parenting the shadow to the window frees it with the window. As a tool window it is still a
    // separate top-level window.
    auto* shadow = new TFormShadow(window);
    shadow->AttachForm(window);
    // The colour is set after attaching. The first render used colour 0, and only the colour bytes
    // are rewritten here, from the alpha that render kept.
    shadow->SetShadowColor(kShadowColor);
    return shadow;
}

}  // namespace loopsmith
