// The language files that ship beside the program: all seven present, each
// giving exactly the listed message keys and window targets, with their
// placeholders and accelerators, and the properties dialog's labels short
// enough for its label column.
#include <QFont>
#include <QFontMetrics>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "i18n/language.h"
#include "i18n/language_targets.h"
#include "util/ini_file.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

fs::path sourceDataDir() { return fs::path(LOOPSMITH_TEST_DATA).parent_path().parent_path() / "data"; }

// The seven files by language number, as the program names them.
std::vector<fs::path> shippedLanguageFiles() {
    std::vector<fs::path> files;
    for (int number = 1; number <= 7; ++number)
        files.push_back(sourceDataDir() / LanguageFileName(number).toStdString());
    return files;
}

std::string messageText(const fs::path& file, std::string_view key) {
    return TIniFile(file).ReadString(kMessagesSection, key, "");
}

// Section names in file order, as written.
std::vector<std::string> sectionNames(const fs::path& file) {
    std::vector<std::string> names;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') names.push_back(line.substr(1, line.size() - 2));
    }
    return names;
}

std::multiset<std::string> keysOf(const fs::path& file, std::string_view section) {
    std::multiset<std::string> keys;
    for (const TIniEntry& entry : TIniFile(file).ReadSection(section)) keys.insert(entry.key);
    return keys;
}

TEST(LanguageFiles, AllSevenShip) {
    for (const fs::path& path : shippedLanguageFiles()) EXPECT_TRUE(fs::is_regular_file(path)) << path;
}

// A key or target left out keeps the previous language's text after a switch
// (or shows nothing, for a message); one not in the list is a typo the
// program silently skips.
TEST(LanguageFiles, GiveExactlyTheListedKeysAndTargets) {
    std::map<std::string, std::multiset<std::string>> expected;
    for (std::string_view key : kMessageKeys) expected[std::string(kMessagesSection)].insert(std::string(key));
    for (const TWindowTarget& t : kWindowTargets) expected[std::string(t.Section)].insert(std::string(t.Target));
    for (const fs::path& path : shippedLanguageFiles()) {
        SCOPED_TRACE(path.filename().string());
        std::set<std::string> sections;
        for (const std::string& name : sectionNames(path)) {
            EXPECT_TRUE(sections.insert(name).second) << "section twice: " << name;
            EXPECT_TRUE(expected.count(name)) << "unknown section: " << name;
        }
        for (const auto& [section, keys] : expected) {
            SCOPED_TRACE(section);
            const std::multiset<std::string> given = keysOf(path, section);
            for (const std::string& key : keys) EXPECT_EQ(given.count(key), 1u) << "missing or doubled: " << key;
            for (const std::string& key : given) EXPECT_TRUE(keys.count(key)) << "not a listed target: " << key;
        }
    }
}

// Placeholders where the code fills them in, and nowhere else.
TEST(LanguageFiles, EveryMessageHasATextWithItsPlaceholders) {
    const std::map<std::string_view, std::set<std::string>> kPlaceholders = {
        {"MS_Msg_6", {"%1"}}, {"MS_Msg_7", {"%1", "%2"}}, {"MS_Msg_9", {"%1"}},
        {"MS_Msg_10", {"%1"}}, {"MS_Msg_12", {"%1"}}, {"MS_Add_1", {"%1"}}, {"MS_Add_2", {"%1", "%2"}},
        {"MS_Play_1", {"%1"}}, {"MS_Play_2", {"%1", "%2"}}, {"MS_Save_1", {"%1", "%2"}},
        {"MS_Save_2", {"%1", "%2"}}, {"MS_Save_3", {"%1", "%2", "%3"}}, {"MS_Save_4", {"%1", "%2"}}};
    for (const fs::path& path : shippedLanguageFiles()) {
        SCOPED_TRACE(path.filename().string());
        for (std::string_view key : kMessageKeys) {
            SCOPED_TRACE(std::string(key));
            const std::string text = messageText(path, key);
            EXPECT_FALSE(text.empty());
            const auto wanted = kPlaceholders.find(key);
            for (const std::string marker : {"%1", "%2", "%3"})
                EXPECT_EQ(text.find(marker) != std::string::npos,
                          wanted != kPlaceholders.end() && wanted->second.count(marker) > 0)
                    << marker;
        }
    }
}

// Each language's own name in the menu, whatever the language in use; the
// captions English gives an accelerator keep exactly one.
TEST(LanguageFiles, MenuNamesAndAcceleratorsAsInEnglish) {
    const fs::path english = shippedLanguageFiles().front();
    for (const fs::path& path : shippedLanguageFiles()) {
        SCOPED_TRACE(path.filename().string());
        for (const TWindowTarget& t : kWindowTargets) {
            const std::string original = TIniFile(english).ReadString(t.Section, t.Target, "");
            const QString text = QString::fromStdString(TIniFile(path).ReadString(t.Section, t.Target, ""));
            SCOPED_TRACE(std::string(t.Section) + " " + std::string(t.Target) + " \"" + text.toStdString() + "\"");
            bool languageItem = false;
            for (int n = 1; n <= 7; ++n)
                languageItem |= std::string(t.Target) == LanguageMenuItemName(n).toStdString() + ".Caption";
            if (languageItem) {
                EXPECT_EQ(text.toStdString(), original);
            }
            const qsizetype accelerators = text.count(QRegularExpression("&[^&]"));
            EXPECT_EQ(accelerators, original.find('&') != std::string::npos ? 1 : 0);
        }
    }
}

// The properties dialog sets its labels in a column of about 110 pixels, in
// the window font of the language.
TEST(LanguageFiles, PropertiesLabelsFitTheLabelColumn) {
    constexpr int kLabelColumn = 110;
    for (int number = 1; number <= 7; ++number) {
        const fs::path path = shippedLanguageFiles()[static_cast<size_t>(number - 1)];
        QFont font = WindowFont();
        if (number == 6) {
            font = QFont(QStringLiteral("SimSun"));
            font.setPointSize(9);
        }
        QFont bold = font;
        bold.setBold(true);
        for (int i = 1; i <= 20; ++i) {
            const std::string key = "MS_Pro_" + std::to_string(i);
            const QString text = QString::fromStdString(messageText(path, key));
            SCOPED_TRACE(path.filename().string() + " " + key + " \"" + text.toStdString() + "\"");
            // The group headings may be set in bold.
            EXPECT_LE(QFontMetrics(bold).horizontalAdvance(text), kLabelColumn);
        }
    }
}

}  // namespace
}  // namespace loopsmith
