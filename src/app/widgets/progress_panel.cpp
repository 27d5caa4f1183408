/*
 * A fixed-size panel with a label, a progress bar and a Cancel button at fixed positions, painted
 * over a skin picture or as a plain rounded box. SetTotal resets the completed count to zero, and
 * SetCompleted clamps to the current total, so the total must be set before progress is reported.
 * A click on the button is passed straight on as cancelRequested.
 */
#include "app/widgets/progress_panel.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace loopsmith {

namespace {

const QRect kLabelBounds(30, 8, 160, 16);
const QRect kBarBounds(30, 28, 219, 11);
// Above the bar's right end, clear of the label.
const QRect kCancelBounds(196, 5, 68, 20);

}  // namespace

TProgressPanel::TProgressPanel(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(QStringLiteral("Processing......"), this)), m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setFixedSize(kWidth, kHeight);
    m_label->setObjectName(QStringLiteral("LabelWait"));
    m_label->setGeometry(kLabelBounds);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setGeometry(kBarBounds);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 0);
    m_cancel->setObjectName(QStringLiteral("BtnCancelWork"));
    m_cancel->setGeometry(kCancelBounds);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    connect(m_cancel, &QPushButton::clicked, this, &TProgressPanel::cancelRequested);
    // This leaves the bar at range 0..1 with value 0, an empty bar rather than a busy indicator.
    SetTotal(0);
}

void TProgressPanel::SetBackground(const QPixmap& picture) {
    m_background = picture;
    update();
}

void TProgressPanel::SetTotal(int total) {
    m_total = std::max(total, 0);
    // A zero maximum would turn the bar into a busy indicator.
    m_bar->setRange(0, std::max(m_total, 1));
    SetCompleted(0);
}

void TProgressPanel::SetCompleted(int completed) {
    m_completed = std::clamp(completed, 0, m_total);
    // With no total the bar stays empty even though its maximum is 1. Example: with a total of 10,
    // a count of 15 clamps to 10 and fills the bar.
    m_bar->setValue(m_total == 0 ? 0 : m_completed);
}

void TProgressPanel::SetCancelText(const QString& text) { m_cancel->setText(text); }

void TProgressPanel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!m_background.isNull()) {
        // The picture is stretched over the whole panel and replaces the fallback drawing.
        painter.drawPixmap(rect(), m_background);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(160, 160, 160));
    painter.setBrush(QColor(245, 245, 245));
    // The half-pixel inset keeps the antialiased 1-pixel border inside the widget's bounds.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace loopsmith
