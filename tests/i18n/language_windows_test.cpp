// The shipped language files against the real windows: every listed target
// of a window names a control that window has, and applying the section
// leaves that control showing the line's text; the language menu switches as
// the program does.
#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/add_image_dialog.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/options.h"
#include "chrome/bitmap_button.h"
#include "dialogs/properties_dialog.h"
#include "chrome/app_path.h"
#include "frames/thumb_strip.h"
#include "i18n/language.h"
#include "i18n/language_targets.h"
#include "support/test_support.h"
#include "util/ini_file.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

// Climbs two levels above the test data directory into data/Languages, so the language files kept
// with the sources are the ones checked, each .isl among them.
fs::path sourceLanguages() { return fs::path(LOOPSMITH_TEST_DATA).parent_path().parent_path() / "data" / "Languages"; }

// Finds a target's control by object name, ignoring case: first among all descendants of the form,
// then among the actions attached to each descendant widget, so an action reached only through a
// widget's action list is still found. The first match wins, and null means no such control.
QObject* component(QWidget& form, const QString& name) {
    const auto sameName = [&](QObject* object) { return object->objectName().compare(name, Qt::CaseInsensitive) == 0; };
    for (QObject* object : form.findChildren<QObject*>())
        if (sameName(object)) return object;
    for (QWidget* widget : form.findChildren<QWidget*>())
        for (QAction* action : widget->actions())
            if (sameName(action)) return action;
    return nullptr;
}

// What a published property shows now, read back from the widget.
QString shown(QWidget& form, QObject* target, const QString& property) {
    // The property is compared lowercased, so Caption and caption take the same branch; any other
    // property is read under the name exactly as written.
    const QString name = property.toLower();
    // Caption on the form itself is its window title; on a control it is the text property, or
    // title when the control has no valid text property.
    if (name == "caption") {
        if (target == &form) return form.windowTitle();
        QVariant text = target->property("text");
        return text.isValid() ? text.toString() : target->property("title").toString();
    }
    if (name == "hint") {
        // A long hint is set as a paragraph, so that it wraps.
        const QString tip = target->property("toolTip").toString();
        // A plain tooltip is compared as it is; one that looks like rich text is parsed and turned
        // back into plain text, so only its words are compared.
        if (!Qt::mightBeRichText(tip)) return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    }
    // A list is joined with ||, so it equals the file's single line only when that line separates
    // its items the same way.
    if (name == "items") return target->property("items").toStringList().join("||");
    return target->property(property.toLatin1()).toString();
}

// Every listed target of the form's section names a control the form has,
// and applying the file leaves it showing the file's text.
void expectSectionReachesForm(const fs::path& file, QWidget& form) {
    // The section is applied first and then each target is read back; the section checked is the
    // one named after the form's object name.
    ApplyLanguageSection(&form, QString::fromStdString(file.string()));
    const std::string section = form.objectName().toStdString();
    int targets = 0;
    // kWindowTargets lists targets for every window; only this form's are checked, and they are
    // counted so that a form with none fails at the end.
    for (const TWindowTarget& t : kWindowTargets) {
        if (t.Section != section) continue;
        ++targets;
        const QString target = QString::fromUtf8(t.Target.data(), qsizetype(t.Target.size()));
        SCOPED_TRACE(file.filename().string() + " [" + section + "] " + target.toStdString());
        // A target without a dot names a property of the form itself, and mid(0) then gives the
        // whole string; one with a dot splits into control name and property.
        const qsizetype dot = target.indexOf('.');
        QObject* object = dot < 0 ? &form : component(form, target.left(dot));
        // ASSERT returns from this function, so a missing control ends the check of that file's
        // remaining targets.
        ASSERT_NE(object, nullptr) << "no such control";
        // The expected text is read straight from the file with an empty default, so a target the
        // file lacks expects an empty string on screen.
        EXPECT_EQ(shown(form, object, target.mid(dot + 1)),
                  QString::fromStdString(TIniFile(file).ReadString(section, t.Target, "")));
    }
    EXPECT_GT(targets, 0);
}

class LanguageWindowsTest : public ::testing::Test {
protected:
    // Each test gets the application directory, an options file of its own in the temporary
    // directory, and a message-box hook that answers Ok without showing anything; TearDown undoes
    // all three in reverse order.
    void SetUp() override {
        SetAppPath(QStringLiteral(LOOPSMITH_APP_DIR));
        SetOptionsFilePath(QString::fromStdString((test::TempDir() / "language-windows-Options.ini").string()));
        MessageBoxHook() = [](const TMessageBoxRequest&) { return QMessageBox::Ok; };
    }
    void TearDown() override {
        MessageBoxHook() = {};
        SetOptionsFilePath(QString());
        SetAppPath(QString());
    }
};

TEST_F(LanguageWindowsTest, MainWindowSectionReachesEveryControl) {
    for (const auto& entry : fs::directory_iterator(sourceLanguages())) {
        if (entry.path().extension() != ".isl") continue;
        // A fresh window for each file, so text applied from one file cannot pass the check for
        // the next.
        TFrmLoopsmith window;
        expectSectionReachesForm(entry.path(), window);
    }
}

TEST_F(LanguageWindowsTest, AddModeDialogSectionReachesEveryControl) {
    // One strip serves every dialog of the loop; only the dialog is rebuilt per file.
    TThumbStrip strip;
    for (const auto& entry : fs::directory_iterator(sourceLanguages())) {
        if (entry.path().extension() != ".isl") continue;
        TFrmAddImage dialog(strip);
        expectSectionReachesForm(entry.path(), dialog);
    }
}

TEST_F(LanguageWindowsTest, PropertiesDialogSectionReachesEveryControl) {
    for (const auto& entry : fs::directory_iterator(sourceLanguages())) {
        if (entry.path().extension() != ".isl") continue;
        TFrmPro dialog;
        expectSectionReachesForm(entry.path(), dialog);
    }
}

// Opens the language menu from its label and clicks the language's item.
void chooseLanguage(TFrmLoopsmith& window, int number) {
    // Clicking the label must open the popup, the item is clicked at the centre of its geometry,
    // and the menu must then close. Numbers start at 1, so language 3 is LanguageItems[2].
    QTest::mouseClick(window.LabelLanguage, Qt::LeftButton);
    ASSERT_TRUE(window.PopupMenuView->isVisible());
    QAction* item = window.LanguageItems[static_cast<size_t>(number - 1)];
    QTest::mouseClick(window.PopupMenuView, Qt::LeftButton, {}, window.PopupMenuView->actionGeometry(item).center());
    EXPECT_FALSE(window.PopupMenuView->isVisible());
}

TEST_F(LanguageWindowsTest, ChoosingTheLanguageInUseReloadsNothing) {
    TFrmLoopsmith window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Language 3 is made current before the texts are set by hand, so choosing 3 from the menu
    // afterwards picks the language already in use; the hand-set texts surviving shows that
    // nothing was applied again.
    window.SwitchLanguage(3);
    window.LabelWidth->setText(QStringLiteral("mine"));
    window.BtnPlay->setText(QStringLiteral("mine too"));
    chooseLanguage(window, 3);
    EXPECT_EQ(LanguageNumber(), 3);
    EXPECT_TRUE(window.LanguageItems[2]->isChecked());
    EXPECT_EQ(window.LabelWidth->text(), QStringLiteral("mine"));
    EXPECT_EQ(window.BtnPlay->text(), QStringLiteral("mine too"));
    chooseLanguage(window, 1);
    EXPECT_EQ(LanguageNumber(), 1);
    // Switching to English replaces the hand-set texts: the label from the language file, the play
    // button from the message table.
    EXPECT_EQ(window.LabelWidth->text(), QStringLiteral("Width"));
    EXPECT_EQ(window.BtnPlay->text(), Msg("MS_Btn_Play"));
}

// Chinese brings its title and window face; English takes them back, also
// on the controls that keep a font of their own.
TEST_F(LanguageWindowsTest, ChineseAndBackRestoresTitleAndFont) {
    TFrmLoopsmith window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Starting from English makes choosing language 6 a real switch.
    window.SwitchLanguage(1);
    chooseLanguage(window, 6);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("循环工匠"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("循环工匠"));
    EXPECT_EQ(window.font().family(), QStringLiteral("SimSun"));
    EXPECT_EQ(window.font().pointSize(), 9);
    chooseLanguage(window, 1);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Loopsmith"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Loopsmith"));
    // The window and three controls with fonts of their own must all return to Tahoma 8, and the
    // save label keeps its bold.
    for (QWidget* widget : {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.LabelBtnSave),
                            static_cast<QWidget*>(window.BtnPlay), static_cast<QWidget*>(window.LabelLanguage)}) {
        SCOPED_TRACE(widget->objectName().toStdString());
        EXPECT_EQ(widget->font().family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(widget->font().pointSize(), 8);
    }
    EXPECT_TRUE(window.LabelBtnSave->font().bold());
}

}  // namespace
}  // namespace loopsmith
