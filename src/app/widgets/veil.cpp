#include "app/widgets/veil.h"

#include <QEvent>
#include <QPainter>

namespace loopsmith {

TVeil::TVeil(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

bool TVeil::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool TVeil::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // Siblings created after the veil would otherwise lie on top of it.
        raise();
        break;
    // Taken here, so the event does not travel on to the parent.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void TVeil::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Color());
}

}  // namespace loopsmith
