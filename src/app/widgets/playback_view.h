#pragma once
// Plays the rendered animation: a list of frames, each with its own delay,
// shown one at a time centred in a cell, looping on request. Frame times are
// scheduled from the start of playing, so delays never add up to drift.

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace loopsmith {

constexpr int kMinPlaybackDelayMs = 10;

class TPlaybackView : public QWidget {
    Q_OBJECT

public:
    explicit TPlaybackView(QWidget* parent = nullptr);

    // Stops playing and drops every frame.
    void Clear();
    // Keeps a copy reduced to fit the cell; delays below 10 ms become 10.
    void AppendFrame(const QImage& image, int delayMs);
    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    const QImage& FrameImage(int index) const;
    int FrameDelay(int index) const;

    // Limited to the frames there are; ignored when there are none.
    void SetVisibleFrame(int index);
    // -1 while there are no frames.
    int VisibleFrame() const { return m_visible; }

    // The box each frame is drawn centred in, from the widget's top left.
    void SetCellSize(int width, int height);
    QSize CellSize() const { return m_cellSize; }
    // After the last frame, start again at the first (else stop there).
    void SetLooping(bool looping) { m_looping = looping; }
    bool IsLooping() const { return m_looping; }
    // Whether frames smaller than the cell are drawn enlarged to fit it.
    void SetEnlargeSmall(bool enlarge);
    // Starts at the visible frame, which is shown at once.
    void SetPlaying(bool playing);
    bool IsPlaying() const { return m_playing; }

signals:
    // A frame has just been painted while playing (also the first one).
    void frameShown(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TFrame {
        QImage Image;
        int DelayMs = kMinPlaybackDelayMs;
    };

    void showFrame(int index);
    void scheduleNext();
    void advance();
    QRect frameRect(const QImage& image) const;

    std::vector<TFrame> m_frames;
    int m_visible = -1;
    QSize m_cellSize;
    bool m_looping = true;
    bool m_enlargeSmall = false;
    bool m_playing = false;
    QElapsedTimer m_clock;
    qint64 m_dueNs = 0;  // when the next frame is due, on m_clock
    QTimer m_timer;
};

}  // namespace loopsmith
