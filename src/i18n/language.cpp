/*
 * Keeps the chosen language number and the message table as shared module state, fills that table
 * from a language file's Messages section, and applies a window's own section to its widgets by
 * setting published properties by name. ApplyLanguage runs the switch in order: it records the
 * number, sets the display name and fonts, reloads the message table, then applies the main
 * window's section. Msg answers from the table until the next load. ApplyLanguageSection indexes
 * the form's components by case-folded objectName once, then hands each line to SetPropertyByName,
 * which maps a published name onto a Qt property and throws ELanguageValue for a number it cannot
 * parse.
 */
#include "i18n/language.h"

#include <QAction>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "util/ini_file.h"

namespace loopsmith {

namespace {

int g_languageNumber = 0;
// One text per key, at the same index as in kMessageKeys; empty until LoadMessageTable runs.
std::array<QString, kMessageKeys.size()> g_messages;

// Indexed by language number minus one, so the order must match the numbering 1 English ... 7
// Japanese that LanguageFileName and LanguageMenuItemName rely on.
constexpr std::array<const char*, 7> kLanguageNames = {"English", "Spanish", "German", "Italian",
                                                       "French",  "Chinese", "Japanese"};
constexpr int kChinese = 6;

// Qt refuses nothing, but positions near the int limits overflow its rect
// arithmetic; no window is that far off anyway.
constexpr int kGeometryLimit = 16777215;
// Characters a hint may have and still read well as one line.
constexpr qsizetype kOneLineHint = 60;

// Goes through UTF-16 so that a non-ASCII folder name reaches the ini reader intact.
std::filesystem::path toPath(const QString& fileName) { return std::filesystem::path(fileName.toStdU16String()); }

// Counts a dynamic property added with setProperty as well as a declared one.
bool hasProperty(const QObject* object, const char* name) {
    return object->metaObject()->indexOfProperty(name) >= 0 || object->dynamicPropertyNames().contains(name);
}

// A label gives "text" and a group box gives "title". A component with none of the three gives
// nullptr, which makes setStringProperty do nothing.
const char* captionProperty(const QObject* component) {
    // A menu is a window too, but a popup one: it has a title, not a caption.
    if (auto* widget = qobject_cast<const QWidget*>(component);
        widget && widget->isWindow() && widget->windowType() != Qt::Popup)
        return "windowTitle";
    if (hasProperty(component, "text")) return "text";
    if (hasProperty(component, "title")) return "title";
    return nullptr;
}

int numberValue(const QString& value) {
    // The exception propagates to ApplyLanguageSection, which stops the section at this line.
    std::optional<int> number = ParseIniInteger(value.toStdString());
    if (!number) throw ELanguageValue("not a number: " + value.toStdString());
    return *number;
}

// Qt shows a plain tooltip on one line however long it is; as rich text it
// wraps at a reading width.
QString hintText(const QString& value) {
    // A 60-character hint stays plain. At 61 characters it becomes an escaped "<p>...</p>", so a
    // literal "<" still shows. Text that already looks like rich text is kept as is, so its markup
    // is not escaped.
    if (value.size() <= kOneLineHint || Qt::mightBeRichText(value)) return value;
    return QStringLiteral("<p>") + value.toHtmlEscaped() + QStringLiteral("</p>");
}

void setGeometryPart(QWidget* widget, const QString& part, const QString& value) {
    // Each part moves or resizes on its own and keeps the other coordinate, so "Left" and "Top"
    // lines combine. For example, "-99999999" clamps to -16777215, and a negative width or height
    // becomes 0.
    const int number = std::clamp(numberValue(value), -kGeometryLimit, kGeometryLimit);
    if (part == "left") widget->move(number, widget->y());
    if (part == "top") widget->move(widget->x(), number);
    if (part == "width") widget->resize(std::max(number, 0), widget->height());
    if (part == "height") widget->resize(widget->width(), std::max(number, 0));
}

void setStringProperty(QObject* component, const char* property, const QString& value) {
    if (property && hasProperty(component, property)) component->setProperty(property, value);
}

// Split at every "||", in order; an empty value is an empty list.
QStringList listValue(const QString& value) {
    // "a||b" gives ["a","b"], and "a||" gives ["a",""], since empty parts are kept.
    return value.isEmpty() ? QStringList() : value.split(QStringLiteral("||"));
}

void addByName(QHash<QString, QObject*>& byName, QObject* object) {
    // Case-folded, so lookups ignore case. An unnamed object is skipped, and a name already taken
    // keeps its first owner.
    const QString name = object->objectName().toCaseFolded();
    if (!name.isEmpty() && !byName.contains(name)) byName.insert(name, object);
}

// The form's descendants by name, the first of a name winning; actions added
// to a widget without being its children count too (menu items).
QHash<QString, QObject*> componentsByName(QWidget& form) {
    QHash<QString, QObject*> byName;
    const QList<QObject*> descendants = form.findChildren<QObject*>();
    // The order sets precedence: children first, then the form's own actions, then each widget's
    // actions. A child therefore keeps its name over a menu action that shares it.
    for (QObject* object : descendants) addByName(byName, object);
    for (QAction* action : form.actions()) addByName(byName, action);
    for (QObject* object : descendants)
        if (auto* widget = qobject_cast<QWidget*>(object))
            for (QAction* action : widget->actions()) addByName(byName, action);
    return byName;
}

void applyLine(QWidget& form, const QHash<QString, QObject*>& components, const TIniEntry& entry) {
    const QString target = QString::fromUtf8(entry.key);
    // "PM_Undo.Caption" splits into component "PM_Undo" and property "Caption". "Caption" alone
    // targets the form. "a.b.c" gives property "b.c", which matches no published name and does
    // nothing.
    const qsizetype dot = target.indexOf('.');
    const QString componentName = dot < 0 ? QString() : target.left(dot).trimmed();
    const QString property = dot < 0 ? target.trimmed() : target.mid(dot + 1).trimmed();
    // An unknown component name yields nullptr, which SetPropertyByName ignores.
    QObject* component = componentName.isEmpty() ? &form : components.value(componentName.toCaseFolded());
    SetPropertyByName(component, property, QString::fromUtf8(entry.value));
}

void copyFont(QWidget& mainWindow, const QFont& font) {
    for (const char* name : {"LabelBtnSave", "BtnPlay", "BtnAddImages", "BtnDelImages", "LabelLanguage"}) {
        QWidget* child = mainWindow.findChild<QWidget*>(QString::fromLatin1(name));
        if (!child) continue;
        // Only the family and point size are replaced, so weight and other attributes stay. A
        // missing child is skipped.
        QFont own = child->font();
        own.setFamily(font.family());
        own.setPointSize(font.pointSize());
        child->setFont(own);
    }
}

}  // namespace

int LanguageNumber() { return g_languageNumber; }

void SetLanguageNumber(int number) { g_languageNumber = number; }

QString LanguageFileName(int number) {
    // Numbers 2..7 map to indexes 1..6 (7 gives "Japanese"). The numbers 1, 0 and anything else
    // fall to index 0, English.
    const int index = number >= 2 && number <= 7 ? number - 1 : 0;
    return QStringLiteral("Languages/%1.isl").arg(QString::fromLatin1(kLanguageNames[static_cast<size_t>(index)]));
}

QString LanguageFileName() { return LanguageFileName(g_languageNumber); }

QString LanguageMenuItemName(int number) {
    if (number < 1 || number > 7) return {};
    return QStringLiteral("PM_") + QString::fromLatin1(kLanguageNames[static_cast<size_t>(number - 1)]);
}

void LoadMessageTable(const QString& fileName) {
    const TIniFile file(toPath(fileName));
    // Every slot is overwritten, so no text of the previous language survives a switch. A missing
    // key gives "".
    for (size_t i = 0; i < kMessageKeys.size(); ++i)
        g_messages[i] = QString::fromStdString(file.ReadString(kMessagesSection, kMessageKeys[i], ""));
}

QString Msg(std::string_view key) {
    // A linear search over the 69 keys on every call.
    auto at = std::find(kMessageKeys.begin(), kMessageKeys.end(), key);
    return at == kMessageKeys.end() ? QString() : g_messages[static_cast<size_t>(at - kMessageKeys.begin())];
}

QString ReadStatusMessage(const TReadStatus& status) {
    const int kind = static_cast<int>(status.Error);
    // Error kind 5, for example, looks up "MS_Read_5". A kind of 0 or less, or an empty
    // translation, falls back to ReadErrorText's words. A non-empty detail is then appended in
    // parentheses.
    QString text = kind > 0 ? Msg("MS_Read_" + std::to_string(kind)) : QString();
    if (text.isEmpty()) text = QString::fromUtf8(ReadErrorText(status.Error));
    if (!status.Detail.empty()) text += QStringLiteral(" (") + QString::fromStdString(status.Detail) + QLatin1Char(')');
    return text;
}

void SetPropertyByName(QObject* component, const QString& name, const QString& value) {
    if (!component) return;
    // Lower-cased, so "Caption" and "CAPTION" both match.
    const QString published = name.toLower();
    auto* widget = qobject_cast<QWidget*>(component);
    if (published == "caption") {
        setStringProperty(component, captionProperty(component), value);
    } else if (published == "hint") {
        setStringProperty(component, "toolTip", hintText(value));
    } else if (published == "text") {
        setStringProperty(component, "text", value);
    } else if (published == "items") {
        // The property is checked before the value is parsed. A component without "tag" or "items"
        // therefore never throws, even for a bad value.
        if (hasProperty(component, "items")) component->setProperty("items", listValue(value));
    } else if (published == "left" || published == "top" || published == "width" || published == "height") {
        if (widget) setGeometryPart(widget, published, value);
    } else if (published == "tag") {
        if (hasProperty(component, "tag")) component->setProperty("tag", numberValue(value));
    }
}

bool ApplyLanguageSection(QWidget* form, const QString& fileName) {
    // A form without an objectName has no section to apply. Every path answers true.
    if (!form || form->objectName().isEmpty()) return true;
    const std::vector<TIniEntry> entries = TIniFile(toPath(fileName)).ReadSection(form->objectName().toStdString());
    if (entries.empty()) return true;
    const QHash<QString, QObject*> components = componentsByName(*form);
    try {
        // The first throw ends the loop. The lines applied before it stay in effect.
        for (const TIniEntry& entry : entries) applyLine(*form, components, entry);
    } catch (const std::exception&) {
        // A value that is no number ends the section; what came before stays.
    }
    return true;
}

int DefaultLanguageFromLocale(const QString& englishLanguageName) {
    // A name of 19 or more characters answers 0 before any match is tried.
    if (englishLanguageName.size() >= 19) return 0;
    const QString name = englishLanguageName.toLower();
    // Tested in this order, the first match winning.
    static constexpr std::pair<const char*, int> kWords[] = {{"english", 1}, {"german", 3},  {"spanish", 2},
                                                             {"french", 5},  {"italian", 4}, {"chinese", 6},
                                                             {"japan", 7}};
    // Matching is by substring on the lower-cased name. "Swiss German" gives 3, and "japan" also
    // matches "Japanese".
    for (const auto& [word, number] : kWords)
        if (name.contains(QLatin1String(word))) return number;
    return 0;
}

int DefaultLanguageFromLocale(QLocale::Language language) {
    return DefaultLanguageFromLocale(QLocale::languageToString(language));
}

int DefaultLanguageFromLocale() { return DefaultLanguageFromLocale(QLocale::system().language()); }

QString ApplyLanguage(int number, QWidget* mainWindow, const QString& appPath) {
    // An out-of-range number is corrected first, so the stored number and the English file that is
    // loaded agree.
    if (number < 1 || number > 7) number = 1;
    SetLanguageNumber(number);
    const bool chinese = number == kChinese;
    QGuiApplication::setApplicationDisplayName(chinese ? QStringLiteral("循环工匠") : QStringLiteral("Loopsmith"));
    QFont font = WindowFont();
    if (chinese) {
        font = QFont(QStringLiteral("SimSun"));
        font.setPointSize(9);
    }
    const QString fileName = QDir(appPath).filePath(LanguageFileName(number));
    // The table is loaded even without a window, so Msg works when only the texts are needed.
    LoadMessageTable(fileName);
    if (!mainWindow) return fileName;
    mainWindow->setFont(font);
    // The main window's font is set first. copyFont then overwrites the family and size of the
    // five named children, which keep their other attributes.
    copyFont(*mainWindow, font);
    ApplyLanguageSection(mainWindow, fileName);
    return fileName;
}

QFont WindowFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

void InstallFontSubstitutes() {
    // The fallbacks are listed in order of preference, and Qt tries them in turn.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("SimSun"),
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback")});
}

}  // namespace loopsmith
