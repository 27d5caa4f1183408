#pragma once
// The half-transparent grey cover laid over the frame list during playback.
// It follows its parent's size and takes every mouse event while shown, so
// nothing beneath it can be clicked.

#include <QWidget>

namespace loopsmith {

class TVeil : public QWidget {
    Q_OBJECT

public:
    // Created hidden, covering the parent; show() puts it on top.
    explicit TVeil(QWidget* parent);

    static QColor Color() { return QColor(217, 217, 217, 128); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace loopsmith
