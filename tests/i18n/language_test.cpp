/*
 * Tests for the language module against files each test writes for itself under a temp folder
 * named after the test. A small fixture form stands in for a window: language lines address its
 * controls by object name and set captions, hints, geometry, list items and tags through
 * SetPropertyByName, while ApplyLanguageSection picks the section named after the form. Separate
 * tests cover the message table behind Msg, the mapping from language number to file and menu
 * item, the default language chosen from a locale, and ApplyLanguage, which combines number,
 * fonts, table and section in one switch.
 */
#include "i18n/language.h"

#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>

#include <QTextDocument>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/widgets/radio_group.h"
#include "app/widgets/spin_edit.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

// Truncates on each call, so a test that writes the same path twice sees only its last text;
// parent folders are created first.
QString put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return QString::fromStdString(path.string());
}

// One folder per test name, so files left by one test never satisfy another.
fs::path testDir() {
    return test::TempDir() / "i18n" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A main window in miniature: the controls the language lines address, some
// nested, a menu item, and widgets with their own list and tag properties.
class LanguageFormTest : public ::testing::Test {
protected:
    // The starting texts and geometry set here are what the assertions compare against to tell an
    // applied line from a skipped one.
    void SetUp() override {
        form = std::make_unique<QWidget>();
        form->setObjectName("FrmLoopsmith");
        form->setWindowTitle("design");
        labelWidth = child<QLabel>("LabelWidth", form.get(), "Width");
        labelWidth->setGeometry(580, 310, 40, 14);
        labelMove = child<QLabel>("LabelMove", form.get(), "");
        auto* panelState = child<QWidget>("PanelState", form.get());
        labelWait = child<QLabel>("LabelWait", panelState, "Processing......");
        btnOk = child<QPushButton>("BtnOk", form.get(), "&Ok");
        btnOk->setGeometry(257, 251, 79, 23);
        lockScale = child<QCheckBox>("CheckBoxLockS", form.get(), "Lock scale");
        group = child<QGroupBox>("GroupBox1", form.get(), "Group");
        spinWidth = child<TSpinEdit>("SpinEditWidth", form.get());
        spinWidth->setRange(1, 2000);
        // TRadioGroup takes its parent first and the number directly, so it is built here rather
        // than through child().
        radio = new TRadioGroup(form.get(), 4);
        radio->setObjectName("RadioGroupSize");
        radio->setItems({"Stretch", "Fit", "Cut"});
        menu = child<QMenu>("PopupMenu1", form.get());
        checkAll = menu->addAction("Check all images");
        checkAll->setObjectName("PM_CheckAll");
    }

    // Constructor arguments come first and the parent last, which fits the Qt widget constructors
    // used above; the object name is what language lines match on.
    template <class W, class... Args>
    W* child(const char* name, QWidget* parent, Args... args) {
        auto* w = new W(args..., parent);
        w->setObjectName(name);
        return w;
    }

    QString language(const std::string& text) { return put(testDir() / "Test.isl", text); }

    std::unique_ptr<QWidget> form;
    QLabel* labelWidth = nullptr;
    QLabel* labelMove = nullptr;
    QLabel* labelWait = nullptr;
    QPushButton* btnOk = nullptr;
    QCheckBox* lockScale = nullptr;
    QGroupBox* group = nullptr;
    TSpinEdit* spinWidth = nullptr;
    TRadioGroup* radio = nullptr;
    QMenu* menu = nullptr;
    QAction* checkAll = nullptr;
};

TEST_F(LanguageFormTest, SetsPublishedPropertiesByName) {
    QString file = language(
        "[Messages]\nMS_Msg_1=not for windows\n"
        "[FrmLoopsmith]\n"
        "Caption=Loopsmith\n"
        "labelwidth.CAPTION = Breite \n"
        "LabelWidth.Left=500\n"
        "LabelWidth.Top=0x20\n"
        "BtnOk.Width=100\n"
        "BtnOk.Height=30\n"
        "BtnOk.Hint=Close the dialog\n"
        "CheckBoxLockS.Caption=Lock ratio\n"
        "GroupBox1.Caption=Titled\n"
        "PM_CheckAll.Caption=Alles markieren\n"
        "PM_CheckAll.Hint=all of them\n"
        "LabelWait.Caption=a=b==c\n"
        "RadioGroupSize.Items=Strecken||Einpassen||Schneiden\n"
        "SpinEditWidth.Tag=-1\n"
        "LabelMove.Font.Size=20\n"
        "SpinEditWidth.MaxValue=abc\n"
        "SpinEditWidth.Value=abc\n"
        "LabelWidth.Tag=abc\n"
        "PM_CheckAll.Left=abc\n"
        "Nobody.Caption=abc\n"
        "Nobody.Left=abc\n"
        "=orphan\n"
        "LabelMove.Caption=still applied\n");
    // Keys and property names match regardless of case and spacing: "labelwidth.CAPTION = Breite "
    // sets LabelWidth's text to "Breite".
    EXPECT_TRUE(ApplyLanguageSection(form.get(), file));
    EXPECT_EQ(form->windowTitle(), "Loopsmith");
    EXPECT_EQ(labelWidth->text(), "Breite");
    // Left=500 moves x, and Top=0x20 reads as hexadecimal, giving y 32; width and height stay at
    // 40 and 14.
    EXPECT_EQ(labelWidth->geometry(), QRect(500, 32, 40, 14));
    EXPECT_EQ(btnOk->geometry(), QRect(257, 251, 100, 30));
    EXPECT_EQ(btnOk->toolTip(), "Close the dialog");
    // The file gives BtnOk no Caption, so the designed text stays.
    EXPECT_EQ(btnOk->text(), "&Ok");
    EXPECT_EQ(lockScale->text(), "Lock ratio");
    EXPECT_EQ(group->title(), "Titled");
    EXPECT_EQ(checkAll->text(), "Alles markieren");
    EXPECT_EQ(checkAll->toolTip(), "all of them");
    // The line splits at its first '=' only, so later equals signs belong to the value.
    EXPECT_EQ(labelWait->text(), "a=b==c");
    // "||" separates list items.
    EXPECT_EQ(radio->items(), QStringList({"Strecken", "Einpassen", "Schneiden"}));
    EXPECT_EQ(spinWidth->tag(), -1);
    // Lines naming no property, a property of another kind or no component
    // are skipped one by one, whatever their value.
    EXPECT_EQ(labelMove->text(), "still applied");
    // None of these lines ended the section, since LabelMove.Caption after them was still applied;
    // a two-level name like Font.Size changes nothing.
    EXPECT_EQ(labelMove->font().pointSize(), form->font().pointSize());
    EXPECT_EQ(spinWidth->maximum(), 2000);
}

// Only the section whose name equals the form's object name is read, so the [FrmLoopsmith] caption
// is ignored here.
TEST_F(LanguageFormTest, CaptionAloneSetsTheDialogTitle) {
    form->setObjectName("FrmPro");
    QString file = language("[FrmLoopsmith]\nCaption=wrong window\n[FrmPro]\nCaption=Properties\nBtnOk.Caption=&OK\n");
    ApplyLanguageSection(form.get(), file);
    EXPECT_EQ(form->windowTitle(), "Properties");
    EXPECT_EQ(btnOk->text(), "&OK");
}

// A single '|' is text, four bars in a row give an empty middle item, and an empty value gives no
// items.
TEST_F(LanguageFormTest, ListValuesSplitAtEverySeparatorInOrder) {
    struct Case {
        const char* value;
        QStringList items;
    } kCases[] = {
        {"one", {"one"}},
        {"first||second", {"first", "second"}},
        {"a||b||c", {"a", "b", "c"}},
        {"a||||c", {"a", "", "c"}},
        {"a|b", {"a|b"}},
        {"", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        // Reset before each case so a value that set nothing would still show "x" and fail.
        radio->setItems({"x"});
        SetPropertyByName(radio, "Items", c.value);
        EXPECT_EQ(radio->items(), c.items);
    }
}

// A number property given no number ends the section: the lines before it
// stay applied, the lines after it are not, and the answer is still true.
TEST_F(LanguageFormTest, InvalidNumberStopsTheRestOfTheSection) {
    // "12px" is not a number for Left, so reading stops at that line; the [FrmAddImage] section
    // after it is a different window and plays no part.
    QString file = language(
        "[FrmLoopsmith]\nLabelWidth.Caption=before\nLabelWidth.Left=12px\nLabelWait.Caption=after\n"
        "[FrmAddImage]\nLabel1.Caption=other window\n");
    EXPECT_TRUE(ApplyLanguageSection(form.get(), file));
    EXPECT_EQ(labelWidth->text(), "before");
    EXPECT_EQ(labelWidth->x(), 580);
    EXPECT_EQ(labelWait->text(), "Processing......");
    // Called directly, the same fault surfaces as an ELanguageValue exception; "1.5" is refused
    // for the integer tag, and the lowercase "tag" still finds the property.
    EXPECT_THROW(SetPropertyByName(spinWidth, "tag", "1.5"), ELanguageValue);
}

// A hint longer than a line becomes a paragraph, so that the tooltip wraps
// instead of running across the screen; its text stays as written.
TEST_F(LanguageFormTest, LongHintsWrap) {
    const QString line = QStringLiteral("Save as animated GIF (Ctrl+S)");
    const QString longHint = QStringLiteral("High: colours <steady> from frame to frame & Small: a smaller file for "
                                            "a little less picture quality.");
    SetPropertyByName(btnOk, "Hint", line);
    EXPECT_EQ(btnOk->toolTip(), line);
    // Rich text makes the tooltip wrap; the plain text recovered from it must equal the hint
    // exactly, including its '<', '>' and '&'.
    SetPropertyByName(btnOk, "Hint", longHint);
    EXPECT_TRUE(Qt::mightBeRichText(btnOk->toolTip()));
    QTextDocument shown;
    shown.setHtml(btnOk->toolTip());
    EXPECT_EQ(shown.toPlainText(), longHint);
}

// Left of INT_MAX is held under 2^24 pixels, a width of -5 becomes 0, and a null widget is simply
// ignored.
TEST_F(LanguageFormTest, HostileGeometryIsKeptInBounds) {
    SetPropertyByName(btnOk, "Left", "2147483647");
    SetPropertyByName(btnOk, "Width", "-5");
    EXPECT_LT(btnOk->x(), 1 << 24);
    EXPECT_EQ(btnOk->width(), 0);
    SetPropertyByName(nullptr, "Caption", "nothing to set");
}

// A missing file keeps every text and leaves the message table empty.
TEST_F(LanguageFormTest, MissingFileKeepsTextsAndEmptiesTheTable) {
    // A table loaded first makes the emptying visible.
    LoadMessageTable(language("[Messages]\nMS_Btn_Play=Play animation\n"));
    ASSERT_EQ(Msg("MS_Btn_Play"), "Play animation");
    QString missing = QString::fromStdString((testDir() / "Missing.isl").string());
    // A missing file still counts as success and changes no text.
    EXPECT_TRUE(ApplyLanguageSection(form.get(), missing));
    LoadMessageTable(missing);
    EXPECT_EQ(Msg("MS_Btn_Play"), "");
    EXPECT_EQ(labelWidth->text(), "Width");
    EXPECT_EQ(form->windowTitle(), "design");
}

// "[messages]" matches kMessagesSection despite its case, keys under [Other] are ignored, and
// spaces around '=' are trimmed.
TEST(MessageTable, ReadsEveryKeyAndNothingElse) {
    std::string text = "[Other]\nMS_Msg_1=wrong section\n[messages]\n";
    for (std::string_view key : kMessageKeys)
        if (key != "MS_Msg_1") text += std::string(key) + " = text of " + std::string(key) + "\n";
    // A doubled key keeps its first value, and a key not in kMessageKeys is never stored.
    text += "MS_Msg_2=second value loses\nMS_Unknown=x\n";
    LoadMessageTable(put(testDir() / "Messages.isl", text));
    for (std::string_view key : kMessageKeys) {
        SCOPED_TRACE(std::string(key));
        // MS_Msg_1 appears only in the wrong section, so it reads empty.
        EXPECT_EQ(Msg(key), key == "MS_Msg_1" ? QString() : "text of " + QString::fromLatin1(key.data(), qsizetype(key.size())));
    }
    EXPECT_EQ(Msg("MS_Unknown"), "");
}

// Any number outside 1 to 7, 0 and -1 included, gives the English file and no menu item name.
TEST(LanguageNumbers, FileAndMenuItemByNumber) {
    struct Case {
        int number;
        const char* file;
        const char* item;
    } kCases[] = {
        {0, "Languages/English.isl", ""},           {1, "Languages/English.isl", "PM_English"},
        {2, "Languages/Spanish.isl", "PM_Spanish"}, {3, "Languages/German.isl", "PM_German"},
        {4, "Languages/Italian.isl", "PM_Italian"}, {5, "Languages/French.isl", "PM_French"},
        {6, "Languages/Chinese.isl", "PM_Chinese"}, {7, "Languages/Japanese.isl", "PM_Japanese"},
        {8, "Languages/English.isl", ""},           {-1, "Languages/English.isl", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(LanguageFileName(c.number), c.file);
        EXPECT_EQ(LanguageMenuItemName(c.number), c.item);
    }
}

// The system locale's language as Qt names it; 0 is what start-up turns
// into English.
TEST(LanguageNumbers, DefaultFromTheLocaleLanguage) {
    struct Case {
        QLocale::Language language;
        int number;
    } kCases[] = {
        {QLocale::German, 3},           {QLocale::Swedish, 0},      {QLocale::English, 1},
        {QLocale::Spanish, 2},          {QLocale::French, 5},       {QLocale::Italian, 4},
        {QLocale::Chinese, 6},          {QLocale::Japanese, 7},     {QLocale::SwissGerman, 3},
        {QLocale::LiteraryChinese, 6},  {QLocale::C, 0},            {QLocale::AnyLanguage, 0},
        {QLocale::StandardMoroccanTamazight, 0},  // 27 characters: no room in the system's buffer
    };
    // Languages whose names merely contain a listed one count as it: SwissGerman gives 3 and
    // LiteraryChinese 6, while Swedish, C and AnyLanguage give 0.
    for (const Case& c : kCases) {
        SCOPED_TRACE(QLocale::languageToString(c.language).toStdString());
        EXPECT_EQ(DefaultLanguageFromLocale(c.language), c.number);
    }
    // Without an argument the system locale's language is used.
    EXPECT_EQ(DefaultLanguageFromLocale(), DefaultLanguageFromLocale(QLocale::system().language()));
}

// What no Qt language name shows: the order of the tests and the length cut.
TEST(LanguageNumbers, DefaultFromTheLocaleName) {
    struct Case {
        const char* name;
        int number;
    } kCases[] = {
        {"JAPAN", 7},
        {"", 0},
        {"Spanish German", 3},       // German is tested first
        {"Low German Dialect", 3},   // 18 characters still fit
        {"Pennsylvania German", 0},  // 19 do not
    };
    // Matching ignores case ("JAPAN" gives 7); an empty name gives 0, and a 19-character name
    // gives 0 even though it ends in German.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultLanguageFromLocale(QString::fromLatin1(c.name)), c.number);
    }
}

// The main window's switch: title, fonts of the form and of the five controls
// that keep their own, the table and the section, and back again.
TEST(ApplyLanguage, SwitchesAndSwitchesBack) {
    // Only an English file exists in this app folder, so switching to Chinese exercises the path
    // where the file is absent.
    fs::path appDir = testDir();
    put(appDir / "Languages" / "English.isl",
        "[Messages]\nMS_Btn_Play=Play animation\n[FrmLoopsmith]\nCaption=Loopsmith\nLabelBtnSave.Caption=Save as\n");
    const QString appPath = QString::fromStdString(appDir.string()) + "/";
    QWidget form;
    form.setObjectName("FrmLoopsmith");
    auto* save = new QLabel("design", &form);
    save->setObjectName("LabelBtnSave");
    QFont bold = save->font();
    bold.setBold(true);
    save->setFont(bold);
    auto* play = new QPushButton(&form);
    play->setObjectName("BtnPlay");

    // No Chinese file here: the texts stay, the table empties.
    EXPECT_EQ(ApplyLanguage(6, &form, appPath), appPath + "Languages/Chinese.isl");
    // The number and the fonts change even though no file was read; the bold label keeps its
    // weight while taking the new family and size, and its text keeps its design value.
    EXPECT_EQ(LanguageNumber(), 6);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("循环工匠"));
    EXPECT_EQ(form.font().family(), "SimSun");
    EXPECT_EQ(form.font().pointSize(), 9);
    EXPECT_EQ(save->font().family(), "SimSun");
    EXPECT_EQ(save->font().pointSize(), 9);
    EXPECT_TRUE(save->font().bold());
    EXPECT_EQ(save->text(), "design");
    EXPECT_EQ(Msg("MS_Btn_Play"), "");

    // Switching back reads English.isl, which sets the window title from Caption, the display
    // name, the label text and the message table; the play button, which has a font of its own,
    // takes Tahoma 8 as well.
    EXPECT_EQ(ApplyLanguage(1, &form, appPath), appPath + "Languages/English.isl");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Loopsmith");
    EXPECT_EQ(form.font().family(), "Tahoma");
    EXPECT_EQ(form.font().pointSize(), 8);
    EXPECT_EQ(play->font().family(), "Tahoma");
    EXPECT_EQ(play->font().pointSize(), 8);
    EXPECT_TRUE(save->font().bold());
    EXPECT_EQ(save->text(), "Save as");
    EXPECT_EQ(form.windowTitle(), "Loopsmith");
    EXPECT_EQ(Msg("MS_Btn_Play"), "Play animation");

    // A number no language has loads English and is kept as English.
    ApplyLanguage(9, &form, appPath);
    // 9 has no language, so English is loaded and the number stored is 1, not 9.
    EXPECT_EQ(LanguageNumber(), 1);
}

}  // namespace
}  // namespace loopsmith
