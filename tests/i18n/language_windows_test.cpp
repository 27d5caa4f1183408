// The shipped language files against the real windows: every line of a
// window's section names a control that window has, and applying the section
// leaves that control showing the line's text.
#include <QAction>
#include <QDir>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/add_image_dialog.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/options.h"
#include "chrome/app_path.h"
#include "frames/thumb_strip.h"
#include "i18n/language.h"
#include "support/test_support.h"
#include "util/ini_file.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

fs::path sourceLanguages() { return fs::path(LOOPSMITH_TEST_DATA).parent_path().parent_path() / "data" / "Languages"; }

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
    const QString name = property.toLower();
    if (name == "caption") {
        if (target == &form) return form.windowTitle();
        QVariant text = target->property("text");
        return text.isValid() ? text.toString() : target->property("title").toString();
    }
    if (name == "hint") return target->property("toolTip").toString();
    if (name == "items") return target->property("items").toStringList().join("||");
    return target->property(property.toLatin1()).toString();
}

void expectSectionReachesForm(const fs::path& file, QWidget& form) {
    ApplyLanguageSection(&form, QString::fromStdString(file.string()));
    const std::vector<TIniEntry> lines = TIniFile(file).ReadSection(form.objectName().toStdString());
    EXPECT_FALSE(lines.empty());
    for (const TIniEntry& line : lines) {
        const QString target = QString::fromStdString(line.key);
        SCOPED_TRACE(file.filename().string() + " [" + form.objectName().toStdString() + "] " + line.key);
        const qsizetype dot = target.indexOf('.');
        QObject* object = dot < 0 ? &form : component(form, target.left(dot));
        ASSERT_NE(object, nullptr) << "no such control";
        EXPECT_EQ(shown(form, object, target.mid(dot + 1)), QString::fromStdString(line.value));
    }
}

class LanguageWindowsTest : public ::testing::Test {
protected:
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
        TFrmLoopsmith window;
        expectSectionReachesForm(entry.path(), window);
    }
}

TEST_F(LanguageWindowsTest, AddModeDialogSectionReachesEveryControl) {
    TThumbStrip strip;
    for (const auto& entry : fs::directory_iterator(sourceLanguages())) {
        if (entry.path().extension() != ".isl") continue;
        TFrmAddImage dialog(strip);
        expectSectionReachesForm(entry.path(), dialog);
    }
}

}  // namespace
}  // namespace loopsmith
