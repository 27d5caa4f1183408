/*
 * Finds the program's folder: an override set through SetAppPath when there is one, otherwise the
 * executable's directory, always ending with a slash.
 */
#include "chrome/app_path.h"

#include <QCoreApplication>

namespace loopsmith {

namespace {

QString& overridePath() {
    // This static is built on first use and shared by every caller; while it is empty, AppPath
    // falls back to the executable's folder.
    static QString path;
    return path;
}

QString withSlash(QString path) {
    if (!path.endsWith('/')) path += '/';
    return path;
}

}  // namespace

QString AppPath() {
    if (!overridePath().isEmpty()) return overridePath();
    return withSlash(QCoreApplication::applicationDirPath());
}

// The slash is added here once, so AppPath can return the override unchanged.
void SetAppPath(const QString& path) { overridePath() = path.isEmpty() ? QString() : withSlash(path); }

}  // namespace loopsmith
