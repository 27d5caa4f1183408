/*
 * Builds the frameless add-mode dialog by hand: createControls lays out the title band, the three
 * radio buttons, the picker panel and the buttons, and FormCreate then applies the window chrome
 * and the language section. The picker is a second thumbnail strip owned by the dialog. It is
 * filled from the main strip only the first time "Insert at ..." is checked, which a "tag"
 * property on the view records. AddModeFor turns the close result and the checked button into an
 * add mode, and ShowAddModeDialog runs the whole cycle modally.
 */
#include "app/add_image_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <string>

#include "app/widgets/thumb_view.h"
#include "chrome/app_path.h"
#include "chrome/bitmap_button.h"
#include "chrome/dialog_chrome.h"
#include "i18n/language.h"

namespace loopsmith {

namespace {

constexpr int kTitleBandHeight = 32;
constexpr int kPickerCell = 80;
constexpr int kPickerSpacingX = 2;
constexpr int kPickerSpacingY = 6;
// The band at the bottom of a picker cell that shows the entry's position.
constexpr int kPickerLabelBand = 14;
// The view's "tag" property is 0 until the picker has been filled and 1 afterwards, so
// FillInsertPicker runs at most once per dialog.
const char* const kTagProperty = "tag";

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QRadioButton* makeRadio(QWidget* parent, const char* name, const QString& text, int top) {
    auto* radio = named(new QRadioButton(text, parent), name);
    radio->move(24, top);
    radio->resize(400, 17);
    radio->setAutoFillBackground(false);
    return radio;
}

// Both buttons share the row at 251 and are 79 pixels wide; with left edges at 257 and 349, Ok
// ends at 336 and 13 pixels separate them.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, int left) {
    auto* button = named(new QPushButton(text, parent), name);
    button->setGeometry(left, 251, 79, 23);
    return button;
}

}  // namespace

TFrmAddImage::TFrmAddImage(TThumbStrip& mainStrip, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_mainStrip(mainStrip) {
    setObjectName(QStringLiteral("FrmAddImage"));
    setWindowTitle(QStringLiteral("Add image files"));
    setFixedSize(kWidth, kHeight);
    setFont(WindowFont());
    createControls();
    // FormCreate must follow createControls, because it dereferences BtnSysClose, ImageBk and
    // LabelMove.
    FormCreate();
    CentreOnScreen(*this);
}

TFrmAddImage::~TFrmAddImage() {
    // The picker observes m_pickerStrip, which goes before QWidget deletes
    // the children.
    delete ThumbView;
}

void TFrmAddImage::createControls() {
    // ImageBk covers the whole dialog and is created first, so every later sibling stacks above
    // it.
    ImageBk = named(new QLabel(this), "ImageBk");
    ImageBk->setGeometry(0, 0, kWidth, kHeight);
    createTitleBand();
    Label1 = named(new QLabel(QStringLiteral("How do you want to add image files?"), this), "Label1");
    Label1->move(26, 48);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->resize(400, 17);
    RadioButton1 = makeRadio(this, "RadioButton1", QStringLiteral("Append at the end of the list"), 72);
    RadioButton3 = makeRadio(this, "RadioButton3", QStringLiteral("Replace the original images"), 96);
    RadioButton2 = makeRadio(this, "RadioButton2", QStringLiteral("Insert at ..."), 120);
    // "Insert at ..." shares its row with the picker's panel on its right.
    RadioButton2->resize(85, 17);
    // Checking the first button happens before the toggled connections below exist, so
    // RadioButton2Click does not run during construction.
    RadioButton1->setChecked(true);
    createPicker();
    BtnOk = makeButton(this, "BtnOk", QStringLiteral("&Ok"), 257);
    BtnOk->setDefault(true);
    BtnCancel = makeButton(this, "BtnCancel", QStringLiteral("&Cancel"), 349);
    BtnSysClose = named(new TBmpButton(this), "BtnSysClose");
    BtnSysClose->setGeometry(389, 1, 47, 20);
    BtnSysClose->SetGlyph(TBmpButton::TGlyph::Close);
    BtnSysClose->setToolTip(QStringLiteral("Close"));
    BtnSysClose->setFocusPolicy(Qt::NoFocus);

    setTabOrder(RadioButton1, RadioButton3);
    setTabOrder(RadioButton3, RadioButton2);
    setTabOrder(RadioButton2, BtnOk);
    setTabOrder(BtnOk, BtnCancel);

    // Every toggle of any of the three buttons, on or off, runs RadioButton2Click, so the panel
    // follows RadioButton2's state whichever button changed.
    for (QRadioButton* radio : {RadioButton1, RadioButton3, RadioButton2})
        connect(radio, &QRadioButton::toggled, this, [this] { RadioButton2Click(); });
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnSysClose, &TBmpButton::clicked, this, &QDialog::reject);
}

// The band the dialog is dragged by carries its title, as the properties
// dialog's does.
void TFrmAddImage::createTitleBand() {
    LabelMove = named(new QLabel(this), "LabelMove");
    LabelMove->setGeometry(0, 0, kWidth, kTitleBandHeight);
    LabelMove->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabelMove->setTextFormat(Qt::PlainText);
    QFont bold = WindowFont();
    bold.setBold(true);
    LabelMove->setFont(bold);
    QPalette white = LabelMove->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    LabelMove->setPalette(white);
}

void TFrmAddImage::createPicker() {
    Panel1 = named(new QFrame(this), "Panel1");
    // The panel starts at x 109, where RadioButton2 ends (24 plus its 85-pixel width), and sits 4
    // pixels below that button's row at 120.
    Panel1->setGeometry(109, 124, 318, 114);
    Panel1->hide();
    // Cells are 80 by 80, with 2 pixels between columns and 6 between rows.
    m_pickerStrip.SetThumbSize(kPickerCell, kPickerCell);
    m_pickerStrip.SetCellSpacing(kPickerSpacingX, kPickerSpacingY);
    ThumbView = named(new TThumbView(m_pickerStrip, Panel1), "ThumbView");
    ThumbView->setGeometry(Panel1->rect());
    ThumbView->setAcceptDrops(false);
    ThumbView->setProperty(kTagProperty, 0);
    // The view is handed the cell's picture rect by reference, and paintPickerLabel shrinks it to
    // make room for the label.
    ThumbView->OnBeforeImageDraw = [this](QPainter& p, int i, int l, int t, QRect& r) {
        paintPickerLabel(p, i, l, t, r);
    };
    // Drags stay off: a press only picks the entry to insert before.
    ThumbView->OnMouseDown = [this](QPoint, Qt::MouseButton, Qt::MouseButtons, Qt::KeyboardModifiers modifiers) {
        return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    };
}

void TFrmAddImage::paintPickerLabel(QPainter& painter, int index, int cellLeft, int cellTop, QRect& thumbRect) const {
    // The picture loses the 14-pixel label band from its height but never drops below 1. For
    // example, an 80-high rect becomes 66, and the band spans cellTop+66 to cellTop+80.
    thumbRect.setHeight(std::max(thumbRect.height() - kPickerLabelBand, 1));
    const QRect band(cellLeft, cellTop + thumbRect.height(), thumbRect.width(), kPickerLabelBand);
    painter.setPen(Qt::black);
    // The text is the 1-based position that FillInsertPicker stored.
    painter.drawText(band, Qt::AlignCenter, QString::fromStdString(m_pickerStrip.InfoText(index)));
}

void TFrmAddImage::FormCreate() {
    SetUpDialogChrome(*this, *BtnSysClose, *ImageBk, *LabelMove);
    ApplyLanguageSection(this, AppPath() + LanguageFileName());
    // The language's Caption line names the dialog.
    LabelMove->setText(QStringLiteral("   ") + windowTitle());
}

int TFrmAddImage::AddModeFor(int dialogResult) const {
    // Any result but Accepted, including the close button, gives kAddCancelled before the radio
    // buttons are consulted.
    if (dialogResult != QDialog::Accepted) return kAddCancelled;
    if (RadioButton1->isChecked()) return kAddAppend;
    // No picked entry (an empty list) appends.
    if (RadioButton2->isChecked()) return m_pickerStrip.SelectedIndex();
    if (RadioButton3->isChecked()) return kAddReplace;
    return kAddCancelled;
}

void TFrmAddImage::RadioButton2Click() {
    // Because the tag is checked first, later toggles only show or hide the panel; the picker
    // keeps its first contents and the user's selection.
    if (RadioButton2->isChecked() && ThumbView->property(kTagProperty).toInt() == 0) {
        ThumbView->setProperty(kTagProperty, 1);
        FillInsertPicker();
    }
    Panel1->setVisible(RadioButton2->isChecked());
}

void TFrmAddImage::FillInsertPicker() {
    m_pickerStrip.LockUpdate();
    m_pickerStrip.Clear();
    for (int32_t i = 0; i < m_mainStrip.ImageCount(); ++i) {
        const TThumbEntry& main = m_mainStrip.Entry(i);
        const int32_t p = m_pickerStrip.AppendImage();
        // A main-strip placeholder gets an empty raster in the picker rather than its Picture.
        m_pickerStrip.SetPicture(p, main.Placeholder ? TRaster() : main.Picture);
        // Labels are 1-based, so entry 0 shows "1".
        m_pickerStrip.SetInfoText(p, std::to_string(i + 1));
    }
    m_pickerStrip.UnlockUpdate();
    // With nothing to select, both the selection and the centring are skipped.
    if (m_pickerStrip.ImageCount() == 0) return;
    const int32_t selected = m_mainStrip.SelectedIndex();
    // An out-of-range main selection such as -1 falls back to the first entry. With 5 entries and
    // selection 2, the picker selects 2, and accepting inserts before the third entry.
    m_pickerStrip.SetSelectedIndex(selected >= 0 && selected < m_pickerStrip.ImageCount() ? selected : 0);
    ThumbView->CentreSelected();
}

int ShowAddModeDialog(TThumbStrip& mainStrip, QWidget* parent) {
    QApplication::processEvents();
    TFrmAddImage dialog(mainStrip, parent);
    // The dialog lives on the stack, so AddModeFor reads its buttons and picker after exec returns
    // and before the dialog is destroyed.
    return dialog.AddModeFor(dialog.exec());
}

}  // namespace loopsmith
