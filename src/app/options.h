#pragma once
// "Options.ini": the output settings, the last folder and the language kept
// from one run to the next.

#include <QString>

namespace loopsmith {

struct TOptions {
    // 0 while none is chosen (the locale decides), else 1..7.
    int Language = 0;
    QString CurPath;
    // As stored; the controls limit them to their ranges.
    int Width = 200;
    int Height = 100;
    int DelayTime = 200;
    int Type = 0;
    bool Alpha = false;
    // The encoder's quality, TGifQuality: 0 standard, 1 high, 2 small.
    int Quality = 0;
    // How many times the animation plays; 0 forever.
    int Loop = 0;
};

// "Options.ini" beside the program when that folder can be written, else in
// the user's configuration folder ($XDG_CONFIG_HOME/loopsmith/), so an
// installed copy still remembers its settings.
QString OptionsFilePath();
// Points OptionsFilePath elsewhere (tests); empty goes back to the rule.
void SetOptionsFilePath(const QString& path);
// An installed copy keeps its options in the user's configuration folder
// even where its own folder is writable (a root install).
void SetInstalledCopy(bool installed);

// A missing file, key or a value that is no integer gives the key's default;
// a language outside 0..7 and a quality outside 0..2 become 0.
// [OPTION] Loop is read as stored; the control limits it.
TOptions ReadOptions(const QString& fileName);

// Section "OPTION" first, then "LANGUAGE", then "QUALITY", in one rewrite
// of the file: either every key is stored or the file stays as it was.
// Throws EFileError with the system's reason when it cannot be written.
void WriteOptions(const QString& fileName, const TOptions& options);

}  // namespace loopsmith
