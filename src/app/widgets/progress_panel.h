#pragma once
// The "Processing" panel shown over the window during long work: a picture
// from the skin behind a label, a thin progress bar and a Cancel button.

#include <QPixmap>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace loopsmith {

class TProgressPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 271;
    static constexpr int kHeight = 52;

    explicit TProgressPanel(QWidget* parent = nullptr);

    // Without a picture the panel draws a plain rounded panel.
    void SetBackground(const QPixmap& picture);
    // Total steps of the work; the bar starts empty.
    void SetTotal(int total);
    // Steps done, limited to 0 .. total; the bar is full at the total.
    void SetCompleted(int completed);
    int Total() const { return m_total; }
    int Completed() const { return m_completed; }
    void SetCancelText(const QString& text);

signals:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_background;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_total = 0;
    int m_completed = 0;
};

}  // namespace loopsmith
