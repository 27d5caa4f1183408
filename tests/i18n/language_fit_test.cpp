// Every shipped language in the real windows (main window, add-mode dialog,
// properties dialog), applied as the program applies it: each caption must fit the control that shows it, in the font that
// control has, and every character must have a glyph on this machine.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/add_image_dialog.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/options.h"
#include "app/widgets/tabbed_list_box.h"
#include "chrome/app_path.h"
#include "chrome/bitmap_button.h"
#include "dialogs/properties_dialog.h"
#include "frames/thumb_strip.h"
#include "i18n/language.h"
#include "i18n/language_targets.h"
#include "support/test_support.h"
#include "util/ini_file.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

// Menus size themselves; an item this wide is a translation gone wrong.
constexpr int kMenuItemMax = 300;
// A line edit keeps this much clear on each side of its text.
constexpr int kLineEditMargin = 2;

fs::path sourceDataDir() { return fs::path(LOOPSMITH_TEST_DATA).parent_path().parent_path() / "data"; }

int textWidth(const QWidget& widget, const QString& text) {
    return QFontMetrics(widget.font()).size(Qt::TextShowMnemonic, text).width();
}

// The room a control's text has and the room it needs; needed > room is a cut.
struct TFit {
    int needed = 0;
    int room = 0;
    const char* measure = "width";
};

// Check boxes and radio buttons draw their mark, a gap, then the text.
TFit markedFit(const QAbstractButton& button, bool radio) {
    const QStyle* style = button.style();
    const int mark = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth,
                                        nullptr, &button);
    const int gap = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                       nullptr, &button);
    return {mark + gap + textWidth(button, button.text()), button.width()};
}

TFit labelFit(const QLabel& label) {
    const QRect room = label.contentsRect();
    if (!label.wordWrap()) return {textWidth(label, label.text()), room.width()};
    const QRect wrapped = QFontMetrics(label.font()).boundingRect(QRect(0, 0, room.width(), INT_MAX),
                                                                  Qt::TextWordWrap, label.text());
    return {wrapped.height(), room.height(), "height"};
}

// A bitmap button sets its caption in a band along its bottom, a pixel in
// from each side over its picture, a few pixels in on a plain button.
TFit bitmapButtonFit(const TBmpButton& button) {
    const int inset = button.HasPictures() ? 1 : 3;
    return {textWidth(button, button.text()), button.width() - 2 * inset};
}

// A push button centres its text in what its bevel leaves.
TFit pushButtonFit(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect contents = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    return {textWidth(button, button.text()), contents.width()};
}

// A drop-down list shows its chosen item in the field beside its arrow;
// every item must fit there.
TFit comboFit(const QComboBox& combo) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    int widest = 0;
    for (int i = 0; i < combo.count(); ++i) widest = std::max(widest, textWidth(combo, combo.itemText(i)));
    return {widest, field.width()};
}

// A spin box's word for its lowest value ("forever") fits the field beside
// its arrows.
TFit spinWordFit(const QSpinBox& spin) {
    QStyleOptionSpinBox option;
    option.initFrom(&spin);
    option.frame = spin.hasFrame();
    option.subControls = QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QRect field = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, &spin);
    return {textWidth(spin, spin.specialValueText()), field.width() - 2 * kLineEditMargin};
}

// Whether the widget shows a text of its own, and how it fits.
std::optional<TFit> fitOf(const QWidget& widget) {
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget))
        return combo->count() == 0 ? std::nullopt : std::optional(comboFit(*combo));
    if (const auto* spin = qobject_cast<const QSpinBox*>(&widget))
        return spin->specialValueText().isEmpty() ? std::nullopt : std::optional(spinWordFit(*spin));
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text().isEmpty() ? std::nullopt : std::optional(labelFit(*label));
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    if (!button || button->text().isEmpty()) return std::nullopt;
    if (qobject_cast<const QCheckBox*>(button)) return markedFit(*button, false);
    if (qobject_cast<const QRadioButton*>(button)) return markedFit(*button, true);
    if (const auto* bitmap = qobject_cast<const TBmpButton*>(button)) return bitmapButtonFit(*bitmap);
    if (const auto* push = qobject_cast<const QPushButton*>(button)) return pushButtonFit(*push);
    return std::nullopt;
}

std::string describe(const QWidget& widget) {
    QString text = widget.property("text").toString();
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget))
        for (int i = 0; i < combo->count(); ++i) text += (i ? "|" : "") + combo->itemText(i);
    QString name = widget.objectName();
    if (name.isEmpty() && widget.parentWidget()) name = widget.parentWidget()->objectName() + "/item";
    return (name + " \"" + text + "\"").toStdString();
}

void expectFits(const QWidget& widget) {
    const std::optional<TFit> fit = fitOf(widget);
    if (!fit) return;
    SCOPED_TRACE(describe(widget));
    EXPECT_LE(fit->needed, fit->room) << "text " << fit->measure << " in " << widget.font().family().toStdString()
                                      << " " << widget.font().pointSizeF() << " pt";
    // A control pushed out of its parent is clipped there.
    if (const QWidget* parent = widget.parentWidget()) {
        EXPECT_TRUE(parent->rect().contains(widget.geometry())) << "outside its parent";
    }
}

// Labels that size themselves to their text grow towards their neighbours:
// they must stay clear of every other control of their window.
void expectClearOfNeighbours(const QLabel& label) {
    const QWidget* parent = label.parentWidget();
    for (const QWidget* other : parent->findChildren<const QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == &label || other->isHidden()) continue;
        const auto* otherLabel = qobject_cast<const QLabel*>(other);
        if (otherLabel && otherLabel->text().isEmpty()) continue;  // pictures and drag bands under everything
        const auto* frame = qobject_cast<const QFrame*>(other);
        if (frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine)) continue;
        EXPECT_FALSE(label.geometry().intersects(other->geometry()))
            << describe(label) << " runs into " << describe(*other);
    }
}

void expectEveryControlFits(const QWidget& form) {
    for (const QWidget* widget : form.findChildren<const QWidget*>()) expectFits(*widget);
    for (const QMenu* menu : form.findChildren<const QMenu*>())
        for (const QAction* item : menu->actions()) {
            SCOPED_TRACE(item->objectName().toStdString() + " \"" + item->text().toStdString() + "\"");
            EXPECT_LE(QFontMetrics(menu->font()).horizontalAdvance(item->text()), kMenuItemMax);
        }
}

// Glyph index 0 is the box drawn for a character no font has.
bool hasEveryGlyph(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;
    return true;
}

class LanguageFitTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        SetAppPath(QString::fromStdString(sourceDataDir().string()) + "/");
        SetOptionsFilePath(QString::fromStdString((test::TempDir() / "language-fit-Options.ini").string()));
        MessageBoxHook() = [](const TMessageBoxRequest&) { return QMessageBox::Ok; };
    }
    void TearDown() override {
        MessageBoxHook() = {};
        SetOptionsFilePath(QString());
        SetAppPath(QString());
    }

    // The main window switched to the parameter's language, laid out.
    std::unique_ptr<TFrmLoopsmith> mainWindow() {
        auto window = std::make_unique<TFrmLoopsmith>();
        window->SwitchLanguage(GetParam());
        window->show();
        QApplication::processEvents();
        return window;
    }

    std::string fileName() const { return LanguageFileName(GetParam()).toStdString(); }

    // For a look at a dialog in every language.
    void saveShot(QWidget& dialog, const QString& kind) const {
        const QString folder = qEnvironmentVariable("LOOPSMITH_LANGUAGE_SHOTS");
        if (folder.isEmpty()) return;
        const QString language = QFileInfo(LanguageFileName(GetParam())).baseName();
        dialog.grab().save(QDir(folder).filePath(kind + "-" + language + ".png"));
    }
};

TEST_P(LanguageFitTest, MainWindowCaptionsFit) {
    SCOPED_TRACE(fileName());
    const auto window = mainWindow();
    ASSERT_EQ(LanguageNumber(), GetParam());
    ASSERT_EQ(window->BtnPlay->text(), Msg("MS_Btn_Play"));
    expectEveryControlFits(*window);
    for (QLabel* label : {window->LabelOption, window->LabelWidth, window->LabelHeight, window->LabelDelayTime,
                          window->LabelSec, window->LabelQuality, window->LabelLoop, window->LabelLanguage,
                          window->LabelBtnSave, window->LabelStatus})
        expectClearOfNeighbours(*label);
    // What a long save would tell there: four-digit frames, a size in MB
    // and a minute.
    window->LabelStatus->setText(SaveStatusText(1200, 987654321, 61250, QLocale()));
    expectFits(*window->LabelStatus);
    // The play button's other caption, shown while the animation plays.
    window->BtnPlay->setText(Msg("MS_Btn_Stop"));
    expectFits(*window->BtnPlay);
}

TEST_P(LanguageFitTest, AddModeDialogCaptionsFit) {
    SCOPED_TRACE(fileName());
    const auto window = mainWindow();
    TThumbStrip strip;
    TFrmAddImage dialog(strip);
    dialog.show();
    QApplication::processEvents();
    ASSERT_EQ(dialog.BtnOk->text().toStdString(),
              TIniFile(sourceDataDir() / fileName()).ReadString("FrmAddImage", "BtnOk.Caption", ""));
    expectEveryControlFits(dialog);
    saveShot(dialog, "add");
}

// The dialog's own controls, and its list's labels (MS_Pro_*) whole beside
// their values for a real file.
TEST_P(LanguageFitTest, PropertiesDialogCaptionsFit) {
    SCOPED_TRACE(fileName());
    const auto window = mainWindow();
    const QString sample = QString::fromStdString((sourceDataDir() / "samples" / "frame0.png").string());
    TFrmPro dialog;
    dialog.SetFileName(sample);
    dialog.FillPropertyList(sample);
    dialog.show();
    QApplication::processEvents();
    ASSERT_EQ(dialog.windowTitle(), Msg("MS_Caption_1"));
    expectEveryControlFits(dialog);
    ASSERT_GT(dialog.ListBoxGeneral->Count(), 0);
    for (int row = 0; row < dialog.ListBoxGeneral->Count(); ++row) {
        SCOPED_TRACE(dialog.ListBoxGeneral->Items()[row].toStdString());
        EXPECT_EQ(dialog.ListBoxGeneral->ToolTipOf(row), QString()) << "cut";
    }
    saveShot(dialog, "properties");
}

// Chinese and Japanese need a CJK face on the machine (see scripts/deps.sh);
// Qt's fallback finds it behind SimSun and Tahoma.
TEST_P(LanguageFitTest, EveryTextHasItsGlyphs) {
    const auto window = mainWindow();
    const fs::path file = sourceDataDir() / fileName();
    std::vector<std::string> texts;
    for (std::string_view key : kMessageKeys) texts.push_back(TIniFile(file).ReadString(kMessagesSection, key, ""));
    for (const TWindowTarget& t : kWindowTargets) texts.push_back(TIniFile(file).ReadString(t.Section, t.Target, ""));
    for (const std::string& text : texts) {
        SCOPED_TRACE(fileName() + " \"" + text + "\"");
        EXPECT_TRUE(hasEveryGlyph(QString::fromStdString(text), window->font()));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageFitTest, ::testing::Range(1, 8), [](const auto& info) {
    return QFileInfo(LanguageFileName(info.param)).baseName().toStdString();
});

}  // namespace
}  // namespace loopsmith
