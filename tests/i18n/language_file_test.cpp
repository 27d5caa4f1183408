// The language files that ship beside the program: every message present,
// placeholders kept, and captions that fit their controls in the font the
// program uses for the language.
#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "i18n/language.h"
#include "util/ini_file.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> shippedLanguageFiles() {
    fs::path dir = fs::path(LOOPSMITH_TEST_DATA).parent_path().parent_path() / "data" / "Languages";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".isl") files.push_back(entry.path());
    return files;
}

QString text(const TIniFile& file, const char* section, const char* key) {
    return QString::fromStdString(file.ReadString(section, key, ""));
}

TEST(LanguageFiles, EnglishShips) {
    std::vector<fs::path> files = shippedLanguageFiles();
    EXPECT_NE(std::find_if(files.begin(), files.end(), [](const fs::path& p) { return p.filename() == "English.isl"; }),
              files.end());
}

TEST(LanguageFiles, EveryMessageHasATextWithItsPlaceholders) {
    struct Placeholders {
        std::string_view key;
        std::vector<const char*> markers;
    } kPlaceholders[] = {{"MS_Msg_6", {"%1"}}, {"MS_Msg_7", {"%1", "%2"}}, {"MS_Msg_9", {"%1"}}};
    for (const fs::path& path : shippedLanguageFiles()) {
        SCOPED_TRACE(path.filename().string());
        TIniFile file(path);
        for (std::string_view key : kMessageKeys) {
            SCOPED_TRACE(std::string(key));
            EXPECT_FALSE(file.ReadString(kMessagesSection, key, "").empty());
        }
        for (const Placeholders& p : kPlaceholders)
            for (const char* marker : p.markers)
                EXPECT_NE(file.ReadString(kMessagesSection, p.key, "").find(marker), std::string::npos) << p.key;
    }
}

QFont fontFor(const fs::path& path, bool bold) {
    const bool chinese = path.filename() == "Chinese.isl";
    QFont font(chinese ? "SimSun" : "Tahoma");
    font.setPointSize(chinese ? 9 : 8);
    if (!chinese) font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

enum class Kind { Label, BoldLabel, Mark, Button };

// Width a caption needs: labels their text; check boxes and radio buttons
// also a compact 13-pixel mark and 4 pixels before the text (the desktop
// style's own mark takes 8 more, which the controls must allow for); bitmap
// buttons a pixel or two on each side.
int needed(Kind kind, const QString& caption, const QFont& font) {
    QString shown = caption;
    shown.remove('&');
    const int text = QFontMetrics(font).horizontalAdvance(shown);
    switch (kind) {
        case Kind::Mark: return text + 17;
        case Kind::Button: return text + 4;
        default: return text;
    }
}

TEST(LanguageFiles, CaptionsFitTheirControls) {
    struct Case {
        const char* section;
        const char* key;
        Kind kind;
        int width;  // room the window layout leaves for it
    } kCases[] = {
        {"FrmLoopsmith", "BtnAddImages.Caption", Kind::Button, 100},
        {"FrmLoopsmith", "BtnDelImages.Caption", Kind::Button, 100},
        {"FrmLoopsmith", "BtnPlay.Caption", Kind::Button, 90},
        {"Messages", "MS_Btn_Play", Kind::Button, 90},
        {"Messages", "MS_Btn_Stop", Kind::Button, 90},
        {"FrmLoopsmith", "CheckBoxLockS.Caption", Kind::Mark, 81},
        {"FrmLoopsmith", "CheckBoxRemveAC.Caption", Kind::Mark, 145},
        {"FrmLoopsmith", "CheckBoxShowPrev.Caption", Kind::Mark, 99},
        {"FrmLoopsmith", "LabelWidth.Caption", Kind::Label, 614 - 580},
        {"FrmLoopsmith", "LabelHeight.Caption", Kind::Label, 614 - 577},
        {"FrmLoopsmith", "LabelDelayTime.Caption", Kind::Label, 614 - 526},
        {"FrmLoopsmith", "LabelSec.Caption", Kind::Label, 772 - 686},
        {"FrmLoopsmith", "LabelOption.Caption", Kind::BoldLabel, 236},
        {"FrmLoopsmith", "LabelBtnSave.Caption", Kind::BoldLabel, 676 - 536},
        {"FrmLoopsmith", "LabelLanguage.Caption", Kind::BoldLabel, 689 - 452},
        {"FrmLoopsmith", "LabelWait.Caption", Kind::Label, 219},
        {"Messages", "MS_Opt_Size_1", Kind::Mark, 239 / 4},
        {"Messages", "MS_Opt_Size_2", Kind::Mark, 239 / 4},
        {"Messages", "MS_Opt_Size_3", Kind::Mark, 239 / 4},
        {"FrmAddImage", "Label1.Caption", Kind::BoldLabel, 452 - 26 - 10},
        {"FrmAddImage", "RadioButton1.Caption", Kind::Mark, 452 - 24 - 10},
        {"FrmAddImage", "RadioButton3.Caption", Kind::Mark, 452 - 24 - 10},
        {"FrmAddImage", "RadioButton2.Caption", Kind::Mark, 109 - 24},
        {"FrmAddImage", "BtnOk.Caption", Kind::Button, 79},
        {"FrmAddImage", "BtnCancel.Caption", Kind::Button, 79},
        {"FrmPro", "BtnOk.Caption", Kind::Button, 79},
    };
    for (const fs::path& path : shippedLanguageFiles()) {
        TIniFile file(path);
        for (const Case& c : kCases) {
            QString caption = text(file, c.section, c.key);
            SCOPED_TRACE(path.filename().string() + " " + c.key + " \"" + caption.toStdString() + "\"");
            EXPECT_LE(needed(c.kind, caption, fontFor(path, c.kind == Kind::BoldLabel)), c.width);
        }
    }
}

}  // namespace
}  // namespace loopsmith
