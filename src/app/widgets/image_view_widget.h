#pragma once
// The preview: one picture centred at its own size on white, shrunk to fit
// when larger than the widget, never enlarged.

#include <QImage>
#include <QWidget>

#include "imaging/raster.h"

namespace loopsmith {

class TImageViewWidget : public QWidget {
    Q_OBJECT

public:
    explicit TImageViewWidget(QWidget* parent = nullptr);

    void SetImage(const TRaster& raster);
    void SetImage(const QImage& image);
    // Shows nothing but the white background.
    void Blank();
    const QImage& Image() const { return m_image; }
    bool IsBlank() const { return m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the picture lands in the widget: centred, scaled down to fit.
    QRect targetRect() const;

    QImage m_image;
    // The picture scaled to the last target size, so repaints do not rescale.
    QImage m_scaled;
};

}  // namespace loopsmith
