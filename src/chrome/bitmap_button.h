#pragma once
// A button drawn from bitmaps: the normal look, the hot look while the mouse
// is over it and the disabled look while it is disabled. Olive pixels of the
// bitmaps are transparent. Its text, if any, is drawn in white in the band
// along the bottom. Without bitmaps it paints a plain rounded button, so a
// window whose skin is missing stays usable.

#include <QAbstractButton>
#include <QPixmap>

namespace loopsmith {

class TBmpButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int tag READ Tag WRITE SetTag)

public:
    // What a plain button draws when it has neither bitmaps nor text.
    enum class TGlyph { None, Minimize, Close };

    // Height of the band the caption is centred in.
    static constexpr int kCaptionBand = 22;

    explicit TBmpButton(QWidget* parent = nullptr);

    // A null disabled look greys the normal one instead.
    void SetPictures(const QPixmap& normal, const QPixmap& hot, const QPixmap& disabled = QPixmap());
    // Trades the button's normal and hot looks for the two given ones, which
    // receive the button's previous looks.
    void ExchangePictures(QPixmap& normal, QPixmap& hot);

    const QPixmap& NormalPicture() const { return m_normal; }
    const QPixmap& HotPicture() const { return m_hot; }
    const QPixmap& DisabledPicture() const { return m_disabled; }
    bool HasPictures() const { return !m_normal.isNull(); }
    bool IsHot() const { return m_isHot; }

    void SetGlyph(TGlyph glyph);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const QPixmap& currentPicture();
    void paintPictures(QPainter& painter);
    void paintPlain(QPainter& painter);
    void paintGlyph(QPainter& painter, QRectF area);
    void paintCaption(QPainter& painter, QRect band);
    QFont captionFont(int width) const;

    QPixmap m_normal, m_hot, m_disabled;
    QPixmap m_greyed;  // made from m_normal when first needed
    bool m_isHot = false;
    int m_tag = 0;
    TGlyph m_glyph = TGlyph::None;
};

}  // namespace loopsmith
