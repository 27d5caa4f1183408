/*
 * Builds the fixed-size, frameless properties dialog in code: the constructor creates the
 * controls, applies the chrome and language strings, then centres the dialog. The frame index must
 * be set before either FillPropertyList overload, since both read m_frameIndex; ShowFileProperties
 * sets the index, name and list in that order and runs the dialog modally. The path label fits
 * long paths by wrapping at separators and then eliding the middle.
 */
#include "dialogs/properties_dialog.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "app/widgets/tabbed_list_box.h"
#include "chrome/app_path.h"
#include "chrome/bitmap_button.h"
#include "chrome/dialog_chrome.h"
#include "dialogs/property_lines.h"
#include "i18n/language.h"

namespace loopsmith {

namespace {

constexpr int kIconSide = 32;
constexpr int kTitleBandHeight = 32;
// Lets a label wrap a path, which has no blanks, at its separators.
constexpr char16_t kBreakAfterSeparator[] = u"/\u200B";
// How much narrower each try to fit a shortened path gets.
constexpr int kElideStep = 8;

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Plain text stops a file name that contains markup characters from being rendered as rich text.
QLabel* makeLabel(QWidget* parent, const char* name, const QRect& bounds) {
    auto* label = named(new QLabel(parent), name);
    label->setGeometry(bounds);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Each '/' gets a zero-width space after it, so word wrap can break after any separator without
// drawing anything extra.
QString breakable(QString path) { return path.replace(u'/', QStringView(kBreakAfterSeparator).toString()); }

// Lays the text out at the box's width with unbounded height, then checks both sizes: the width,
// because a segment with no break point can exceed it, and the height.
bool fitsInto(const QFontMetrics& metrics, const QString& text, QSize box) {
    const QRect needed = metrics.boundingRect(QRect(0, 0, box.width(), INT_MAX), Qt::TextWordWrap, text);
    return needed.width() <= box.width() && needed.height() <= box.height();
}

// The path as the label shows it: whole where it fits, else with more and
// more of its middle left out.
QString fittedPath(const QString& path, const QFont& font, QSize box) {
    const QFontMetrics metrics(font);
    QString text = breakable(path);
    // The number of lines the box's height holds, at least 1; the inner max guards against a zero
    // line spacing. Example: height 29 with spacing 14 gives 2 lines.
    const int lines = std::max(1, box.height() / std::max(1, metrics.lineSpacing()));
    // The first try gets the width of all lines laid end to end, for example 295 * 2 = 590; each
    // try is kElideStep narrower. Eliding works on the raw path, and the separators are made
    // breakable again afterwards. If room reaches 0 first, the last try is returned even though it
    // does not fit.
    for (int room = box.width() * lines; !fitsInto(metrics, text, box) && room > 0; room -= kElideStep)
        text = breakable(metrics.elidedText(path, Qt::ElideMiddle, room));
    return text;
}

}  // namespace

// With no system title bar, the LabelMove band and BtnSysClose take its place.
TFrmPro::TFrmPro(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmPro"));
    setWindowTitle(QStringLiteral("Properties"));
    setFixedSize(kWidth, kHeight);
    setFont(WindowFont());
    // createControls must run first: FormCreate hands BtnSysClose, ImageBk and LabelMove to the
    // chrome.
    createControls();
    FormCreate();
    CentreOnScreen(*this);
}

void TFrmPro::createControls() {
    // ImageBk covers the whole dialog and is created first, so the controls created after it stack
    // above it.
    ImageBk = makeLabel(this, "ImageBk", QRect(0, 0, kWidth, kHeight));
    ImageIcon = makeLabel(this, "ImageIcon", QRect(14, 52, kIconSide, kIconSide));
    LabelFName = makeLabel(this, "LabelFName", QRect(54, 54, 295, 29));
    LabelFName->setWordWrap(true);
    LabelFName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    createTitleBand();
    ListBoxGeneral = named(new TTabbedListBox(this), "ListBoxGeneral");
    ListBoxGeneral->setGeometry(12, 92, 337, 327);
    BtnOk = named(new QPushButton(QStringLiteral("&Ok"), this), "BtnOk");
    BtnOk->setGeometry(270, 432, 79, 23);
    BtnOk->setDefault(true);
    BtnSysClose = named(new TBmpButton(this), "BtnSysClose");
    BtnSysClose->setGeometry(299, 1, 47, 20);
    BtnSysClose->SetGlyph(TBmpButton::TGlyph::Close);
    BtnSysClose->setToolTip(QStringLiteral("Close"));
    BtnSysClose->setFocusPolicy(Qt::NoFocus);
    setTabOrder(ListBoxGeneral, BtnOk);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnSysClose, &TBmpButton::clicked, this, &QDialog::reject);
}

void TFrmPro::createTitleBand() {
    LabelMove = makeLabel(this, "LabelMove", QRect(0, 0, kWidth, kTitleBandHeight));
    LabelMove->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = WindowFont();
    bold.setBold(true);
    LabelMove->setFont(bold);
    QPalette white = LabelMove->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    LabelMove->setPalette(white);
}

void TFrmPro::FormCreate() {
    SetUpDialogChrome(*this, *BtnSysClose, *ImageBk, *LabelMove);
    LabelMove->setText(QStringLiteral("   ") + Msg("MS_Caption_1"));
    ApplyLanguageSection(this, AppPath() + LanguageFileName());
}

void TFrmPro::SetFileName(const QString& path) {
    // Fitting uses the label's current font and size, which createControls fixes at 295 by 29.
    LabelFName->setText(fittedPath(path, LabelFName->font(), LabelFName->size()));
    LabelFName->setToolTip(path);
}

// Reads the file now for the stored frame index, so SetFrameIndex must come first.
void TFrmPro::FillPropertyList(const QString& path) { FillPropertyList(path, ReadFileProperties(path, m_frameIndex)); }

void TFrmPro::FillPropertyList(const QString& path, const TFileProperties& properties) {
    ListBoxGeneral->BeginUpdate();
    ListBoxGeneral->Clear();
    ImageIcon->setPixmap(FileTypeIcon(path).pixmap(kIconSide, kIconSide));
    ListBoxGeneral->SetItems(PropertyLines(path, m_frameIndex, properties, QLocale()));
    ListBoxGeneral->EndUpdate();
}

void ShowFileProperties(const QString& path, int32_t frameIndex, const TFileProperties& properties,
                        QWidget* parent) {
    TFrmPro dialog(parent);
    dialog.SetFrameIndex(frameIndex);
    dialog.SetFileName(path);
    dialog.FillPropertyList(path, properties);
    dialog.exec();
}

}  // namespace loopsmith
