#pragma once
// The file dialogs of "Add image files" and "Save as". Both are Qt's own
// widget dialogs, so they look and behave the same on every system.

#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace loopsmith {

struct TFileFilter {
    QString Description;  // as the user reads it
    QStringList Patterns;  // "*.gif", ...
};

// The open dialog's filters in their order; the first offers every image
// and video kind the program reads.
std::vector<TFileFilter> OpenImageFilters();
// The same in Qt's "Description (pat1 pat2)" form.
QStringList OpenImageNameFilters();
// The save dialog's one filter, in Qt's form.
QString SaveGifNameFilter();

// A name picked for saving, with ".gif" appended when it has no extension.
QString WithGifExtension(const QString& fileName);

// Full paths of the picked files in the order the dialog lists them, not
// the order they were clicked in; empty when the user cancels.
QStringList PickImageFiles(QWidget* parent, const QString& startFolder);
// The name to save the animation as (".gif" appended when it has no
// extension; an existing file only after the user confirmed overwriting
// it); empty when the user cancels.
QString PickSaveFile(QWidget* parent, const QString& startFolder);

}  // namespace loopsmith
