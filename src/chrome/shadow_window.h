#pragma once
// The soft coloured halo behind a borderless window: a separate translucent
// window, 16 pixels larger on every side, showing a blurred copy of the
// owner's outline that is empty under the owner itself. It lets input pass
// through and follows its owner's moves, resizes, showing and hiding.
//
// The picture is built by the free functions below, so it can be checked
// without a window system. The window is shown only where the display
// composites translucent windows; elsewhere it would be an opaque box.

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/raster.h"

namespace loopsmith {

// How far the halo's picture reaches beyond the owner on each side.
inline constexpr int kShadowMargin = 16;
// The windows' shadow colour, a Windows colour value (red in the low byte):
// red 74, green 121, blue 161.
inline constexpr std::uint32_t kShadowColor = 10582346;
// Owners larger than this in either direction get no shadow rather than a
// picture of gigabytes.
inline constexpr int kMaxShadowOwnerSide = 16384;

// Red in bits 0-7, green 8-15, blue 16-23; the high byte is ignored.
TRGB ColorToRGB(std::uint32_t color);

// The shadow picture: blue, green, red, alpha bytes per pixel, row 0 at the
// top.
struct TShadowPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bytes;

    bool Empty() const { return Bytes.empty(); }
    QSize Size() const { return {Width, Height}; }
    // Every byte 0; an empty picture when either side is not positive.
    void Resize(int width, int height);
    std::uint8_t* Pixel(int x, int y) { return Bytes.data() + (static_cast<std::size_t>(y) * Width + x) * 4; }
    const std::uint8_t* Pixel(int x, int y) const {
        return Bytes.data() + (static_cast<std::size_t>(y) * Width + x) * 4;
    }
};

// M[i][j] = i * j / 255, built once.
using TPremultiplyTable = std::array<std::array<std::uint8_t, 256>, 256>;
const TPremultiplyTable& PremultiplyTable();

// The owner's outline: its mask, or without one its whole rectangle.
QRegion ShadowOwnerShape(const QWidget& owner);

// Sets blue, green and red to `level` inside `shape`, clipped to the picture;
// alpha is left alone.
void FillShadowShape(TShadowPicture& picture, const QRegion& shape, std::uint8_t level);

// One blur pass at distance d: each colour byte becomes the mean (shifted
// right by 2) of the four diagonal neighbours d pixels away, coordinates
// clamped to the picture. Rows top to bottom, columns left to right, in
// place: neighbours already visited are read with their new values, which
// is why the halo reaches further down and to the sides than up.
void BlurShadowPass(TShadowPicture& picture, int d);

// Draws the halo of an owner of `shape` (owner coordinates) into the
// picture, which already has its final size: black everywhere, the shape
// white at (16, 16), the three blur passes, the shape black again.
void DrawShadowOutline(TShadowPicture& picture, const QRegion& shape);

// Alpha takes the grey level of the outline when `recomputeAlpha`; then each
// colour byte becomes the colour premultiplied by alpha.
void PremultiplyShadow(TShadowPicture& picture, std::uint32_t color, bool recomputeAlpha);

// The premultiplied picture as an image to paint.
QImage ShadowImage(const TShadowPicture& picture);

// Whether a shadow can be shown: on X11 when a compositing manager owns the
// screen's _NET_WM_CM_S<n> selection; never elsewhere (offscreen included,
// and Wayland, where a program cannot place the halo behind its owner).
bool ShadowCompositingAvailable();

class TFormShadow : public QWidget {
    Q_OBJECT

public:
    explicit TFormShadow(QWidget* parent = nullptr);
    ~TFormShadow() override;

    // Follows `form` from now on (none: follows nothing and hides).
    void AttachForm(QWidget* form);
    // Whether the owner is showing; the shadow appears only while it is.
    void SetShadowVisible(bool visible);
    // Recolours the existing picture without blurring again.
    void SetShadowColor(std::uint32_t color);

    QWidget* Owner() const { return m_owner; }
    std::uint32_t ShadowColor() const { return m_color; }
    const TShadowPicture& Picture() const { return m_picture; }
    // How many times the outline has been drawn and blurred.
    int RenderCount() const { return m_renderCount; }
    // Overrides the display's answer (tests on the offscreen platform);
    // nullopt asks the display again.
    void ForceCompositing(std::optional<bool> composited) { m_forcedCompositing = composited; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OwnerWndProc(QEvent& event);
    void RenderShadow();
    void PushShadow(bool recomputeAlpha);
    void followOwner();
    void moveToOwner();
    bool ownerInNormalState() const;
    bool composited() const;

    QPointer<QWidget> m_owner;
    bool m_shown = false;
    bool m_dirty = true;
    std::uint32_t m_color = 0;
    TShadowPicture m_picture;
    QImage m_image;
    double m_constantAlpha = 1.0;
    int m_renderCount = 0;
    std::optional<bool> m_forcedCompositing;
};

// What each borderless window calls once its skin is painted: a shadow owned
// by `window` (freed with it), attached to it, in the windows' colour.
TFormShadow* AttachWindowShadow(QWidget* window);

}  // namespace loopsmith
