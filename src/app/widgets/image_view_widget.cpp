/*
 * Shows one image centred on white. SetImage stores the picture and clears the scaled cache.
 * paintEvent uses targetRect to place it, drawing it directly when it fits at its own size and
 * otherwise from a smooth-scaled copy that is rebuilt only when the target size changes.
 */
#include "app/widgets/image_view_widget.h"

#include <QPainter>

#include "app/widgets/raster_qimage.h"

namespace loopsmith {

TImageViewWidget::TImageViewWidget(QWidget* parent) : QWidget(parent) {
    // paintEvent fills every pixel white first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageViewWidget::SetImage(const TRaster& raster) { SetImage(ToQImage(raster)); }

void TImageViewWidget::SetImage(const QImage& image) {
    m_image = image;
    m_scaled = QImage();
    update();
}

void TImageViewWidget::Blank() { SetImage(QImage()); }

QRect TImageViewWidget::targetRect() const {
    QSize size = m_image.size();
    // Example: an 800x400 image in a 200x200 widget becomes 200x100 at (0, 50); a 100x50 image
    // stays 100x50.
    if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
    size = size.expandedTo(QSize(1, 1));
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TImageViewWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_image.isNull()) return;
    const QRect target = targetRect();
    if (target.size() == m_image.size()) {
        painter.drawImage(target.topLeft(), m_image);
        return;
    }
    if (m_scaled.size() != target.size())
        m_scaled = m_image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target.topLeft(), m_scaled);
}

}  // namespace loopsmith
