#pragma once
// The lines the properties dialog lists for one frame of a file, built apart
// from the window so that any locale can be checked. A line is either a
// group heading, "//" and its text, or a property: label, tab, value, as
// TTabbedListBox shows them. Labels and headings come from the message table.

#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <optional>

#include "frames/file_info.h"

namespace loopsmith {

QString HeadingLine(const QString& heading);
QString PropertyLine(const QString& label, const QString& value);

// "0KB" for no bytes; otherwise the size in kilobytes rounded half to even
// (at least 1) with the locale's thousands separators and "KB". Then
// " (", the byte count with the same separators, "Byte)".
QString SizeText(int64_t bytes, const QLocale& locale);

// The locale's long time format with its time-zone field left out.
QString TimeFormatWithoutZone(const QLocale& locale);
// The locale's short date and its long time without zone, or the date alone
// at exactly midnight; empty for a time that could not be read.
QString TimeText(const QDateTime& time, const QLocale& locale);

// The file's type by its name alone (as the desktop names it) and its icon,
// a generic file icon when the desktop's theme has none.
QString FileTypeName(const QString& path);
QIcon FileTypeIcon(const QString& path);

// What the dialog shows of one frame of a file, as read from the file: a
// plain value, read off the window's thread.
struct TFileProperties {
    // Only for a regular file that can be opened.
    struct TSizeAndTimes {
        int64_t Bytes = 0;
        QDateTime Created, LastRead, LastModified;
    };
    std::optional<TSizeAndTimes> File;
    TFileFrameInfo Frame;
};

// Reads them for frame `frameIndex` (0 for the first); `cancel`, when set,
// stops a video's open or read. Touches no widget: safe on any thread.
TFileProperties ReadFileProperties(const QString& path, int32_t frameIndex,
                                   const std::atomic<bool>* cancel = nullptr);

// Every line for frame `frameIndex` of the file at `path`: the general
// group; the size and time lines only when the file can be opened; the
// image and description groups only when its picture can be described.
QStringList PropertyLines(const QString& path, int32_t frameIndex, const TFileProperties& properties,
                          const QLocale& locale);
// The same, read from the file now.
QStringList PropertyLines(const QString& path, int32_t frameIndex, const QLocale& locale);

}  // namespace loopsmith
