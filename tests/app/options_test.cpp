// The options file seen through the window: what a value in the file sets in
// the controls, and what the window writes back when it closes.
#include <QCheckBox>
#include <fstream>

#include "app/widgets/combo_box.h"
#include "app/widgets/radio_group.h"
#include "app/widgets/spin_edit.h"
#include "i18n/language.h"
#include "main_window_fixture.h"
#include "util/ini_file.h"
#include "util/stream.h"

namespace loopsmith::apptest {
namespace {

// Works on Options.ini in the fixture's m_dir: the helpers write that file before open() and read
// single keys back once the window is gone.
class OptionsTest : public MainWindowTest {
protected:
    std::filesystem::path optionsFile() const { return m_dir / "Options.ini"; }

    // Binary mode writes the text byte for byte, with no newline translation, and replaces any
    // earlier content.
    void writeFile(const std::string& text) {
        std::ofstream out(optionsFile(), std::ios::binary);
        out << text;
    }

    // Returns "<missing>" for an absent key, so a check can tell a key that was never written from
    // one written empty, as CurPath is on a first run.
    std::string readBack(const char* section, const char* key) const {
        return TIniFile(optionsFile()).ReadString(section, key, "<missing>");
    }
};

// No options file exists before open(), so every control shows its default; the keys are read only
// after window.reset() has destroyed the window.
TEST_F(OptionsTest, FirstRunStartsWithTheDefaultsAndWritesThemAtClose) {
    open();
    EXPECT_EQ(window->SpinEditWidth->value(), 200);
    EXPECT_EQ(window->SpinEditHeight->value(), 100);
    EXPECT_EQ(window->SpinEditDelayTime->value(), 200);
    EXPECT_EQ(window->RadioGroupSize->ItemIndex(), 0);
    EXPECT_FALSE(window->CheckBoxRemveAC->isChecked());
    EXPECT_TRUE(window->CurPath().isEmpty());
    EXPECT_GE(LanguageNumber(), 1);
    window->close();
    window.reset();

    EXPECT_EQ(readBack("OPTION", "Width"), "200");
    EXPECT_EQ(readBack("OPTION", "Height"), "100");
    EXPECT_EQ(readBack("OPTION", "DelayTime"), "200");
    EXPECT_EQ(readBack("OPTION", "Type"), "0");
    EXPECT_EQ(readBack("OPTION", "Alpha"), "0");
    EXPECT_EQ(readBack("OPTION", "CurPath"), "");
    EXPECT_EQ(readBack("LANGUAGE", "Default"), std::to_string(LanguageNumber()));
    // "OPTION" is created before "LANGUAGE".
    std::ifstream in(optionsFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LT(text.find("[OPTION]"), text.find("[LANGUAGE]"));
}

// One row per options-file text: which control to read after start, the value it must show, and
// the key and text expected in the file afterwards.
struct ValueCase {
    const char* name;
    const char* file;     // the options file's text
    const char* control;  // which control reads it
    int shown;            // the control's value after start
    const char* key;      // written back at close ...
    const char* written;  // ... as this
};

// An out-of-range value comes back as the control's nearest limit (Width=5000 shows and writes
// 2000), text that is not a number keeps the default (abc gives 200), and 0x20 reads as 32.
const ValueCase kValueCases[] = {
    {"WidthAboveRange", "[OPTION]\nWidth=5000\n", "width", 2000, "Width", "2000"},
    {"WidthNotANumber", "[OPTION]\nWidth=abc\n", "width", 200, "Width", "200"},
    {"WidthHex", "[OPTION]\nWidth=0x20\n", "width", 32, "Width", "32"},
    {"DelayBelowRange", "[OPTION]\nDelayTime=5\n", "delay", 10, "DelayTime", "10"},
    {"TypeAboveRange", "[OPTION]\nType=7\n", "type", 2, "Type", "2"},
    {"TypeBelowRange", "[OPTION]\nType=-3\n", "type", -1, "Type", "-1"},
    {"AlphaTwo", "[OPTION]\nAlpha=2\n", "alpha", 1, "Alpha", "1"},
    {"LoopMissingIsForever", "", "loop", 0, "Loop", "0"},
    {"LoopKept", "[OPTION]\nLoop=3\n", "loop", 3, "Loop", "3"},
    {"LoopNegative", "[OPTION]\nLoop=-2\n", "loop", 0, "Loop", "0"},
    {"LoopAboveWhatAGifHolds", "[OPTION]\nLoop=70000\n", "loop", 65536, "Loop", "65536"},
};

class OptionValues : public OptionsTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(OptionValues, AreLimitedByTheControlsAndWrittenBackAsShown) {
    const ValueCase& c = GetParam();
    writeFile(c.file);
    open();
    const std::string control = c.control;
    int shown = 0;
    if (control == "width") shown = window->SpinEditWidth->value();
    if (control == "delay") shown = window->SpinEditDelayTime->value();
    if (control == "type") shown = window->RadioGroupSize->ItemIndex();
    if (control == "alpha") shown = window->CheckBoxRemveAC->isChecked() ? 1 : 0;
    if (control == "loop") shown = window->SpinEditLoop->value();
    EXPECT_EQ(shown, c.shown);
    // Only reset() comes before the read, with no close(), so the values must already be written
    // when the window is destroyed.
    window.reset();
    EXPECT_EQ(readBack("OPTION", c.key), c.written);
}

// Each row's name becomes the test's name suffix, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, OptionValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only Type 1 or 2 under QUALITY survives; 3, -1, a word, or Type under OPTION give index 0, and
// the index shown is what is written back. Each case overwrites the file and opens a fresh window.
TEST_F(OptionsTest, QualityIsKeptAndAnythingElseReadsAsStandard) {
    struct Case {
        const char* file;
        int shown;
    } cases[] = {{"", 0},
                 {"[QUALITY]\nType=1\n", 1},
                 {"[QUALITY]\nType=2\n", 2},
                 {"[QUALITY]\nType=3\n", 0},
                 {"[QUALITY]\nType=-1\n", 0},
                 {"[QUALITY]\nType=high\n", 0},
                 {"[OPTION]\nType=2\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(c.file);
        open();
        EXPECT_EQ(window->ComboBoxQuality->currentIndex(), c.shown);
        window.reset();
        EXPECT_EQ(readBack("QUALITY", "Type"), std::to_string(c.shown));
    }
    // A choice made in the window comes back at the next start.
    open();
    // Index 2 is expected to map to TGifQuality::Small in the settings the window builds.
    window->ComboBoxQuality->setCurrentIndex(2);
    window.reset();
    open();
    EXPECT_EQ(window->ComboBoxQuality->currentIndex(), 2);
    EXPECT_EQ(window->CurrentSettings().Encode.Quality, TGifQuality::Small);
}

// Default=9 is outside 1 to 7: ReadOptions reports it as 0, and the window then picks a language
// in range and writes that number back.
TEST_F(OptionsTest, LanguageOutsideTheRangeIsChosenFromTheLocaleAndTheOneUsedIsWritten) {
    writeFile("[LANGUAGE]\nDefault=9\n");
    EXPECT_EQ(ReadOptions(qpath(optionsFile())).Language, 0);
    open();
    const int used = LanguageNumber();
    EXPECT_GE(used, 1);
    EXPECT_LE(used, 7);
    window.reset();
    EXPECT_EQ(readBack("LANGUAGE", "Default"), std::to_string(used));
}

TEST_F(OptionsTest, StoredLanguageAndFolderComeBack) {
    writeFile("[OPTION]\nCurPath=/some/folder/\n[LANGUAGE]\nDefault=3\n");
    open();
    EXPECT_EQ(LanguageNumber(), 3);
    EXPECT_EQ(window->CurPath(), QStringLiteral("/some/folder/"));
    EXPECT_TRUE(window->LanguageItems[2]->isChecked());
    // Switching before destruction makes the written Default follow the switch, while CurPath
    // keeps its trailing slash.
    window->SwitchLanguage(1);
    window.reset();
    EXPECT_EQ(readBack("OPTION", "CurPath"), "/some/folder/");
    EXPECT_EQ(readBack("LANGUAGE", "Default"), "1");
}

// A directory at the file's path makes WriteOptions throw EFileError; at close the window is
// expected to show exactly one box instead and still be destroyed.
TEST_F(OptionsTest, AFileThatCannotBeWrittenIsReportedAndDoesNotStopTheWindowClosing) {
    // A folder where the file should be: no write can succeed.
    std::filesystem::create_directories(optionsFile());
    EXPECT_THROW(WriteOptions(qpath(optionsFile()), TOptions{}), EFileError);
    open();
    window->close();
    window.reset();
    ASSERT_EQ(boxes.size(), 1u);
    // section with "%1" as separator and index 0 takes the message text before its first %1, so
    // only the fixed start of the message is compared.
    EXPECT_TRUE(boxes[0].Text.startsWith(Msg("MS_Msg_12").section(QStringLiteral("%1"), 0, 0)));
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("is a folder"))) << boxes[0].Text.toStdString();
}

// The file goes beside a writable program folder; otherwise, and always for an installed copy, it
// goes under XDG_CONFIG_HOME in a loopsmith folder.
TEST(OptionsPath, BesideTheProgramWhenItsFolderIsWritableElseInTheConfigurationFolder) {
    const auto dir = test::TempDir() / "options-path";
    std::filesystem::create_directories(dir);
    SetAppPath(qpath(dir));
    EXPECT_EQ(OptionsFilePath(), qpath(dir / "Options.ini"));
    // XDG_CONFIG_HOME and the app path are process-wide, so the old value is saved here and
    // restored, with the path cleared, at the end.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    SetAppPath(qpath(dir / "no-such-folder"));
    EXPECT_EQ(OptionsFilePath(), qpath(dir / "config" / "loopsmith" / "Options.ini"));
    // An installed copy uses the configuration folder even where it could write beside itself.
    SetAppPath(qpath(dir));
    SetInstalledCopy(true);
    EXPECT_EQ(OptionsFilePath(), qpath(dir / "config" / "loopsmith" / "Options.ini"));
    SetInstalledCopy(false);
    SetAppPath(qpath(dir / "no-such-folder"));
    // The configuration folder is made when the options are first written.
    WriteOptions(OptionsFilePath(), TOptions{});
    EXPECT_TRUE(std::filesystem::exists(dir / "config" / "loopsmith" / "Options.ini"));
    if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", oldConfig);
    SetAppPath(QString());
}

}  // namespace
}  // namespace loopsmith::apptest
