#pragma once
// The add-mode dialog: when the frame list already holds entries, asks
// whether new entries are appended, replace the list or go in before a
// chosen entry.

#include <QDialog>

#include "frames/thumb_strip.h"

class QLabel;
class QPainter;
class QRect;
class QPushButton;
class QRadioButton;
class QWidget;

namespace loopsmith {

class TBmpButton;
class TThumbView;

// Add modes: an index k >= 0 inserts before entry k.
constexpr int kAddCancelled = -3;
constexpr int kAddReplace = -2;
constexpr int kAddAppend = -1;

class TFrmAddImage : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 452;
    static constexpr int kHeight = 286;

    // `mainStrip` must outlive the dialog; the dialog only reads it.
    explicit TFrmAddImage(TThumbStrip& mainStrip, QWidget* parent = nullptr);
    ~TFrmAddImage() override;

    // The add mode for the way the dialog closed (a QDialog::DialogCode)
    // and the choice it shows.
    int AddModeFor(int dialogResult) const;

    // Copies the main strip's thumbnails into the picker, labelled with
    // their 1-based positions, and selects and centres the main strip's
    // selected entry (or the first).
    void FillInsertPicker();
    // Shared by the three radio buttons.
    void RadioButton2Click();

    TThumbStrip& PickerStrip() { return m_pickerStrip; }

    QLabel* ImageBk = nullptr;
    QLabel* LabelMove = nullptr;
    QLabel* Label1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QWidget* Panel1 = nullptr;
    TThumbView* ThumbView = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    TBmpButton* BtnSysClose = nullptr;

private:
    void createControls();
    void createTitleBand();
    void createPicker();
    void FormCreate();
    void paintPickerLabel(QPainter& painter, int index, int cellLeft, int cellTop, QRect& thumbRect) const;

    TThumbStrip& m_mainStrip;
    TThumbStrip m_pickerStrip;
};

// Lets pending events run, shows the dialog modally over `parent` and
// answers the add mode: kAddCancelled, kAddReplace, kAddAppend or the index
// to insert before.
int ShowAddModeDialog(TThumbStrip& mainStrip, QWidget* parent);

}  // namespace loopsmith
