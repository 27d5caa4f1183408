/*
 * Paints a QAbstractButton either from up to three pixmaps, picked by its enabled, hovered and
 * pressed state, or, without pixmaps, as a plain rounded button showing its caption or a glyph.
 * Enter and leave events set m_isHot, and paintEvent picks one of the two paths from HasPictures.
 * The greyed disabled look is made lazily from the normal pixmap and cached in m_greyed, so every
 * setter that replaces the pixmaps must clear that cache. Captions share one routine that shrinks
 * the font a little or wraps the text.
 */
#include "chrome/bitmap_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <utility>

#include "chrome/skin.h"

namespace loopsmith {

namespace {

// Colours of the plain button, in the skin's blues.
const QColor kPlainFill{58, 98, 140};
const QColor kPlainHotFill{88, 138, 188};
const QColor kPlainDisabledFill{160, 167, 175};
const QColor kPlainBorder{28, 50, 76};

// A null pixmap is passed through as it is, so an absent hot or disabled look stays null and the
// fallbacks in currentPicture still apply.
QPixmap transparentOlive(const QPixmap& picture) {
    return picture.isNull() ? picture : QPixmap::fromImage(OliveToAlpha(picture.toImage()));
}

// A look for buttons the skin gives no disabled bitmap: grey and faded.
QPixmap greyed(const QPixmap& picture) {
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Greys are squeezed into 96..255: grey 0 gives 96, grey 128 gives 96 + 80 = 176, and
            // grey 255 gives 255. Alpha drops to three fifths, so 255 becomes 153.
            const int grey = 96 + qGray(row[x]) * 5 / 8;
            row[x] = qRgba(grey, grey, grey, qAlpha(row[x]) * 3 / 5);
        }
    }
    return QPixmap::fromImage(image);
}

}  // namespace

TBmpButton::TBmpButton(QWidget* parent) : QAbstractButton(parent) {}

void TBmpButton::SetPictures(const QPixmap& normal, const QPixmap& hot, const QPixmap& disabled) {
    m_normal = transparentOlive(normal);
    m_hot = transparentOlive(hot);
    m_disabled = transparentOlive(disabled);
    // The cached grey look was made from the old normal pixmap, so it is dropped and rebuilt on
    // the next disabled paint.
    m_greyed = QPixmap();
    // sizeHint depends on the normal pixmap's size, so layouts must be told to ask again.
    updateGeometry();
    update();
}

void TBmpButton::ExchangePictures(QPixmap& normal, QPixmap& hot) {
    std::swap(m_normal, normal);
    std::swap(m_hot, hot);
    // After the swap, the caller holds the button's previous looks, which are already converted,
    // and the incoming ones are converted here.
    m_normal = transparentOlive(m_normal);
    m_hot = transparentOlive(m_hot);
    m_greyed = QPixmap();
    update();
}

void TBmpButton::SetGlyph(TGlyph glyph) {
    m_glyph = glyph;
    update();
}

QSize TBmpButton::sizeHint() const {
    // The device-independent size keeps a high-DPI pixmap from doubling the button's size.
    if (HasPictures()) return m_normal.deviceIndependentSize().toSize();
    // A plain button is at least 90 x 24 and grows to the text plus 16: a caption 100 pixels wide
    // gives a width of 116. The height of 0 never wins over 24.
    return QSize(90, 24).expandedTo(QSize(fontMetrics().horizontalAdvance(text()) + 16, 0));
}

void TBmpButton::enterEvent(QEnterEvent* event) {
    m_isHot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TBmpButton::leaveEvent(QEvent* event) {
    m_isHot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

const QPixmap& TBmpButton::currentPicture() {
    // The disabled state wins over hover and press. Without a disabled pixmap, the greyed normal
    // look is built once and kept.
    if (!isEnabled()) {
        if (!m_disabled.isNull()) return m_disabled;
        if (m_greyed.isNull()) m_greyed = greyed(m_normal);
        return m_greyed;
    }
    // Pressing counts as hot even when the mouse has left, and a button without a hot pixmap keeps
    // its normal look.
    const bool hot = m_isHot || isDown();
    return hot && !m_hot.isNull() ? m_hot : m_normal;
}

void TBmpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (HasPictures())
        paintPictures(painter);
    else
        paintPlain(painter);
}

void TBmpButton::paintPictures(QPainter& painter) {
    // A pressed button sinks by a pixel.
    const int sink = isDown() && isEnabled() ? 1 : 0;
    painter.drawPixmap(QPoint(0, sink), currentPicture());
    if (!text().isEmpty())
        paintCaption(painter, QRect(1, height() - 2 - kCaptionBand + sink, width() - 2, kCaptionBand));
}

void TBmpButton::paintPlain(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = !isEnabled() ? kPlainDisabledFill : (m_isHot || isDown()) ? kPlainHotFill : kPlainFill;
    // Insetting by half a pixel puts the 1 pixel antialiased border on whole pixels, so it is not
    // smeared across two.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(kPlainBorder);
    painter.setBrush(fill);
    painter.drawRoundedRect(area, 4, 4);
    if (!text().isEmpty())
        paintCaption(painter, rect().adjusted(3, 1, -3, -1));
    else
        paintGlyph(painter, area);
}

void TBmpButton::paintGlyph(QPainter& painter, QRectF area) {
    if (m_glyph == TGlyph::None) return;
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = area.center();
    // The half-size is capped at 4.5. On a 24 pixel high button, the area is 23 high, a third of
    // that is about 7.7, so 4.5 is used.
    const qreal r = qMin(qreal(4.5), qMin(area.width(), area.height()) / 3);
    if (m_glyph == TGlyph::Minimize) {
        // Minimize draws a single horizontal stroke, half of r below the centre. Every glyph other
        // than None and Minimize draws the crossed lines.
        painter.drawLine(QPointF(c.x() - r, c.y() + r / 2), QPointF(c.x() + r, c.y() + r / 2));
    } else {
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    }
}

// A caption a little too wide for one line is set a little smaller; one far
// too wide keeps the font and wraps instead.
QFont TBmpButton::captionFont(int width) const {
    // The sizes are tried from largest to smallest and the first that fits is kept. A 10 pt font
    // whose caption does not fit tries 9.2 pt, then 8.5 pt, and then falls back to 10 pt with
    // wrapping.
    for (const qreal scale : {1.0, 0.92, 0.85}) {
        QFont candidate = font();
        candidate.setPointSizeF(font().pointSizeF() * scale);
        if (QFontMetrics(candidate).horizontalAdvance(text()) <= width) return candidate;
    }
    return font();
}

// White text centred in the band; a wrapped caption grows the band upwards
// rather than being cut.
void TBmpButton::paintCaption(QPainter& painter, QRect band) {
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    // A font set in pixels reports a point size of -1, so it is used unscaled rather than scaled
    // into a negative size.
    painter.setFont(font().pointSizeF() > 0 ? captionFont(band.width()) : font());
    const QRect needed = painter.fontMetrics().boundingRect(band, flags, text());
    // The bottom edge stays fixed and only the top moves up, so a wrapped caption keeps its bottom
    // line in place.
    if (needed.height() > band.height()) band.setTop(band.bottom() - needed.height());
    // A faint dark copy one pixel lower is drawn first, as a drop shadow that keeps white text
    // readable on light parts of the bitmap.
    painter.setPen(QColor(0, 0, 0, 70));
    painter.drawText(band.translated(0, 1), flags, text());
    painter.setPen(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 160));
    painter.drawText(band, flags, text());
}

}  // namespace loopsmith
