#include "chrome/window_frame.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace loopsmith {

namespace {

constexpr double kCornerRadius = 4.5;  // of the 9 x 9 corner ellipse

// How many pixels of the row `dy` rows in from the top or bottom edge lie
// outside the rounded corner: a pixel is inside when its centre is.
int cornerInset(int dy) {
    const double v = kCornerRadius - (dy + 0.5);
    if (v <= 0) return 0;
    const double half = std::sqrt(kCornerRadius * kCornerRadius - v * v);
    return std::max(0, static_cast<int>(std::ceil(kCornerRadius - half - 0.5)));
}

// Follows the mouse where the window system cannot move the window itself
// (no support in the window manager, the offscreen platform).
class TMoveBandFilter : public QObject {
public:
    explicit TMoveBandFilter(QWidget& band) : QObject(&band) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* band = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            startMove(*band, static_cast<QMouseEvent&>(*event));
            return true;
        case QEvent::MouseMove:
            if (!m_following) return false;
            band->window()->move(m_startPos + globalPos(*event) - m_pressGlobal);
            return true;
        case QEvent::MouseButtonRelease:
            if (!m_following) return false;
            m_following = static_cast<QMouseEvent&>(*event).buttons() != Qt::NoButton;
            return true;
        default:
            return false;
        }
    }

private:
    static QPoint globalPos(QEvent& event) { return static_cast<QMouseEvent&>(event).globalPosition().toPoint(); }

    void startMove(QWidget& band, QMouseEvent& event) {
        QWidget* window = band.window();
        QWindow* handle = window->windowHandle();
        m_following = !(handle && handle->startSystemMove());
        m_pressGlobal = event.globalPosition().toPoint();
        m_startPos = window->pos();
    }

    bool m_following = false;
    QPoint m_pressGlobal, m_startPos;
};

}  // namespace

QRegion RoundedWindowRegion(QSize size) {
    const int width = size.width() - 1, height = size.height() - 1;
    if (width <= 0 || height <= 0) return {};
    QRegion region;
    for (int row = 0; row < height; ++row) {
        const int inset = std::min(cornerInset(std::min(row, height - 1 - row)), (width - 1) / 2);
        region += QRect(1 + inset, 1 + row, width - 2 * inset, 1);
    }
    return region;
}

void ApplyWindowShape(QWidget& window) { window.setMask(RoundedWindowRegion(window.size())); }

void InstallMoveBand(QWidget& band) { band.installEventFilter(new TMoveBandFilter(band)); }

}  // namespace loopsmith
