#pragma once
// Every text the user reads comes from a language file beside the program
// ("Languages/English.isl" ...): a "Messages" section for the texts the code
// shows, and one section per window, named by the window's objectName, whose
// lines "Component.Property=value" set published properties by name, so a
// translation needs no change to the program. UI thread only.

#include <QFont>
#include <QLocale>
#include <QString>
#include <stdexcept>
#include <string_view>

#include "i18n/message_keys.h"
#include "imaging/read_status.h"

class QObject;
class QWidget;


namespace loopsmith {

// The current language: 0 while none is chosen, else 1 English, 2 Spanish,
// 3 German, 4 Italian, 5 French, 6 Chinese, 7 Japanese.
int LanguageNumber();
void SetLanguageNumber(int number);

// "Languages/English.isl" ... "Languages/Japanese.isl", relative to the
// program folder; any number other than 2..7 gives the English file.
QString LanguageFileName(int number);
QString LanguageFileName();  // of the current language

// objectName of the language's item in the language menu ("PM_English" ...
// "PM_Japanese"); empty outside 1..7.
QString LanguageMenuItemName(int number);

// Reads every key of kMessageKeys from the file's "Messages" section; a key
// or file that is missing gives an empty text.
void LoadMessageTable(const QString& fileName);
// The text of a key of kMessageKeys; empty for any other key.
QString Msg(std::string_view key);
// Why a read failed, in the user's language, with the library's or the
// system's own words after it.
QString ReadStatusMessage(const TReadStatus& status);

// Raised by SetPropertyByName when a number property is given a text that is
// no number; it ends the processing of a language section.
class ELanguageValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets one published property, named case-insensitively:
//   Caption  the window title of a top-level form, else "text" (labels,
//            buttons, actions), else "title" (group boxes, menus)
//   Hint     "toolTip" (one longer than a line as a rich-text paragraph,
//            so that it wraps)
//   Text     "text"     Items  "items" (a QStringList, the value split at
//            every "||", in order)
//   Left, Top, Width, Height  the widget's geometry    Tag  "tag" (int)
// Number values follow the settings' integer rule (decimal or "0x" hex) and
// raise ELanguageValue otherwise. Any other name, a null component or one
// without the property: nothing.
void SetPropertyByName(QObject* component, const QString& name, const QString& value);

// Applies the section named by the form's objectName: each line's target is
// split at its first "." into a component, found by objectName among the
// form's descendants and the actions of its widgets (case-insensitive), and
// a property; a target without "." sets a property of the form itself. A
// number property given no number ends the section silently; the lines
// before it stay applied. A missing file or section changes nothing. Always
// answers true.
bool ApplyLanguageSection(QWidget* form, const QString& fileName);

// The language of the system locale's English language name: 0 when it names
// none of the seven, or when it has 19 characters or more (the system call
// fills a buffer of 19 characters, terminator included, or fails).
int DefaultLanguageFromLocale();
int DefaultLanguageFromLocale(QLocale::Language language);
int DefaultLanguageFromLocale(const QString& englishLanguageName);

// The reusable part of the main window's language switch. In this order:
// - the current language becomes `number` (outside 1..7: 1, since English is
//   what is then loaded);
// - the application display name becomes "Loopsmith" (Chinese: its Chinese
//   title); the application name, which names the settings folder, stays;
// - the main window's font becomes "Tahoma" 8 pt (Chinese: "SimSun" 9 pt),
//   Qt's font matching standing in for a face that is not installed; the
//   face and size are copied to LabelBtnSave, BtnPlay, BtnAddImages,
//   BtnDelImages and LabelLanguage, which keep their other font attributes;
// - the message table is read from appPath + LanguageFileName(number);
// - the section of the main window's objectName ("FrmLoopsmith") is applied.
// The caller then sets the play button's caption and the size-mode items from
// the message table and checks the language's menu item
// (LanguageMenuItemName). Returns the full name of the file used.
QString ApplyLanguage(int number, QWidget* mainWindow, const QString& appPath);

// The windows' font before a language sets one: Tahoma, 8 points.
QFont WindowFont();

// Names the faces that stand in for the window fonts where they are not
// installed: Tahoma falls back to a face of close width (Arial's metrics), not
// to the much wider default sans face; SimSun, the Chinese window face, to
// the CJK faces a Linux desktop ships (the build machine has WenQuanYi Micro
// Hei), which also hold the kana that Japanese gets through Qt's own glyph
// fallback. Call once, after the application exists.
void InstallFontSubstitutes();

}  // namespace loopsmith
