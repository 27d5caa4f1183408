#pragma once
// Plays the rendered animation: a row of frames, each with its own delay,
// shown one at a time centred in a cell, looping on request. Frames may
// arrive while it plays, and may be dropped again once passed; when the next
// frame has not arrived in time, the current one stays until it does. Frame
// times are scheduled on a steady clock from the start of playing, so
// delays never add up to drift.

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace loopsmith {

constexpr int kMinPlaybackDelayMs = 10;

// A copy reduced to fit `cell` when larger (an empty cell: as it is), in
// the formats the painter draws fastest, so showing a frame costs a copy.
QImage ReducedForPlayback(const QImage& image, QSize cell);

class TPlaybackView : public QWidget {
    Q_OBJECT

public:
    explicit TPlaybackView(QWidget* parent = nullptr);

    // Stops playing and drops every frame.
    void Clear();
    // Clears, then expects `count` frames, each waiting until SetFrame.
    void SetFrameCount(int count);
    // Adds a frame at the end.
    void AppendFrame(const QImage& image, int delayMs);
    // Gives frame `index` its picture, reduced to fit the cell, and its
    // delay (below 10 ms: 10); a frame waited for is shown at once.
    void SetFrame(int index, const QImage& image, int delayMs);
    // The frame's picture is let go; it waits again until SetFrame.
    void DropFrame(int index);
    // The frame is left out of playing.
    void SkipFrame(int index);
    // No further pictures come: frames still waiting are left out.
    void EndFrames();

    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    // Null while the frame is waiting or left out.
    const QImage& FrameImage(int index) const;
    int FrameDelay(int index) const;
    // The pictures held now, and their bytes.
    int HeldFrames() const;
    int64_t HeldBytes() const;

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
    // Starts at the visible frame, which is shown at once; ignored while
    // that frame has no picture.
    void SetPlaying(bool playing);
    bool IsPlaying() const { return m_playing; }
    // Playing, but the next frame has not arrived yet.
    bool IsWaiting() const { return m_waitingFor >= 0; }

signals:
    // A frame has just been painted while playing (also the first one).
    void frameShown(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class TSlot { Waiting, Ready, Skipped };
    struct TFrame {
        QImage Image;
        int DelayMs = kMinPlaybackDelayMs;
        TSlot State = TSlot::Waiting;
    };

    void showFrame(int index);
    void scheduleNext();
    void advance();
    void moveOn(int from);
    // The next frame that is not left out, after `index`; -1 at the end
    // without looping, or when every frame is left out.
    int nextFrame(int index) const;
    QRect frameRect(const QImage& image) const;

    std::vector<TFrame> m_frames;
    int m_visible = -1;
    int m_waitingFor = -1;  // the frame due but not arrived
    QSize m_cellSize;
    bool m_looping = true;
    bool m_enlargeSmall = false;
    bool m_playing = false;
    QElapsedTimer m_clock;
    qint64 m_dueNs = 0;  // when the next frame is due, on m_clock
    QTimer m_timer;
};

}  // namespace loopsmith
