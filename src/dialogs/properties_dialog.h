#pragma once
// The properties dialog: what is known about the source file of one entry of
// the frame list (file, picture, description), read from the file itself
// when the dialog opens. It changes nothing.

#include <QDialog>
#include <QString>
#include <cstdint>

class QLabel;
class QPushButton;

namespace loopsmith {

class TBmpButton;
class TTabbedListBox;
struct TFileProperties;

class TFrmPro : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 362;
    static constexpr int kHeight = 466;

    explicit TFrmPro(QWidget* parent = nullptr);

    int32_t FrameIndex() const { return m_frameIndex; }
    void SetFrameIndex(int32_t frameIndex) { m_frameIndex = frameIndex; }
    // Shows the path in LabelFName, wrapped at its separators, its middle
    // left out when even two lines cannot hold it; the tooltip has it whole.
    void SetFileName(const QString& path);
    // Fills the icon and the list for frame FrameIndex() of the file, from
    // what was read of it, or read now.
    void FillPropertyList(const QString& path, const TFileProperties& properties);
    void FillPropertyList(const QString& path);

    QLabel* ImageBk = nullptr;
    QLabel* ImageIcon = nullptr;
    QLabel* LabelFName = nullptr;
    QLabel* LabelMove = nullptr;
    TTabbedListBox* ListBoxGeneral = nullptr;
    QPushButton* BtnOk = nullptr;
    TBmpButton* BtnSysClose = nullptr;

private:
    void createControls();
    void createTitleBand();
    void FormCreate();

    int32_t m_frameIndex = 0;
};

// Shows the properties of frame `frameIndex` (0 for the first) of the file
// at `path`, as read into `properties`, in a modal dialog over `parent`, and
// returns when it closes.
void ShowFileProperties(const QString& path, int32_t frameIndex, const TFileProperties& properties,
                        QWidget* parent);

}  // namespace loopsmith
