/*
 * Turns a file into the lines of the properties list: a heading line is the heading mark followed
 * by text, and a property line is label, tab, value. ReadFileProperties gathers the size and times
 * of a regular file and the frame info. PropertyLines adds the size and times only when they were
 * read, and the image and description groups only when the frame has an image. The helpers round
 * sizes to kilobytes and drop the time zone from the locale's long time format.
 */
#include "dialogs/property_lines.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>
#include <filesystem>

#include "app/widgets/tabbed_list_box.h"
#include "frames/file_info.h"
#include "i18n/language.h"

namespace loopsmith {

namespace {

constexpr int64_t kBytesPerKilobyte = 1024;

// Converts through UTF-16 so non-ASCII paths reach std::filesystem intact.
std::filesystem::path toPath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

QString numberText(int32_t n, const char* unit) { return QString::number(n) + QLatin1String(unit); }

// Rounds to the nearest kilobyte, with ties going to even. Example: 1536 bytes is 1 rest 512, a
// tie with odd k, so it becomes 2; 2560 is 2 rest 512 and stays 2; 1537 gives 2.
int64_t roundedKilobytes(int64_t bytes) {
    int64_t k = bytes / kBytesPerKilobyte;
    const int64_t rest = bytes % kBytesPerKilobyte;
    const int64_t half = kBytesPerKilobyte / 2;
    if (rest > half || (rest == half && k % 2 == 1)) ++k;
    return k;
}

// Only a regular file is opened: a pipe or a device could block the read.
std::optional<TFileProperties::TSizeAndTimes> readSizeAndTimes(const QString& path) {
    const QFileInfo info(path);
    QFile file(path);
    // isFile rejects directories, missing paths and special files before any open is tried. Either
    // failure leaves out the size and time lines.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const int64_t bytes = file.size();
    file.close();
    return TFileProperties::TSizeAndTimes{bytes, info.birthTime(), info.lastRead(), info.lastModified()};
}

void appendSizeAndTimes(QStringList& lines, const TFileProperties::TSizeAndTimes& file, const QLocale& locale) {
    lines << PropertyLine(Msg("MS_Pro_4"), SizeText(file.Bytes, locale));
    lines << PropertyLine(Msg("MS_Pro_5"), TimeText(file.Created, locale));
    lines << PropertyLine(Msg("MS_Pro_6"), TimeText(file.LastRead, locale));
    lines << PropertyLine(Msg("MS_Pro_7"), TimeText(file.LastModified, locale));
}

void appendImageGroup(QStringList& lines, const TFileFrameInfo& info, int32_t frameIndex) {
    const TIOParams& p = info.Params;
    lines << HeadingLine(Msg("MS_Pro_8"));
    lines << PropertyLine(Msg("MS_Pro_9"), numberText(p.ImageWidth, " PIX"));
    lines << PropertyLine(Msg("MS_Pro_10"), numberText(p.ImageHeight, " PIX"));
    lines << PropertyLine(QStringLiteral("DPI X"), numberText(p.DotsPerInchX, " DPI"));
    lines << PropertyLine(QStringLiteral("DPI Y"), numberText(p.DotsPerInchY, " DPI"));
    lines << PropertyLine(Msg("MS_Pro_11"), QString::number(info.FrameCount));
    lines << PropertyLine(Msg("MS_Pro_19"), QString::number(frameIndex));
    // The delay line appears only when the frame info carries a delay.
    if (info.DelayMs) lines << PropertyLine(Msg("MS_Pro_20"), numberText(*info.DelayMs, "msec"));
}

void appendDescriptionGroup(QStringList& lines, const TIOParams& p) {
    lines << HeadingLine(Msg("MS_Pro_12"));
    lines << PropertyLine(Msg("MS_Pro_13"), QString::fromStdString(p.Artist));
    lines << PropertyLine(Msg("MS_Pro_14"), QString::fromStdString(p.XPTitle));
    lines << PropertyLine(Msg("MS_Pro_15"), QString::fromStdString(p.XPComment));
    lines << PropertyLine(Msg("MS_Pro_16"), QString::fromStdString(p.XPAuthor));
    lines << PropertyLine(Msg("MS_Pro_17"), QString::fromStdString(p.XPKeywords));
    lines << PropertyLine(Msg("MS_Pro_18"), QString::fromStdString(p.XPSubject));
}

// Matches by extension only, so neither the type name nor the icon reads the file's content.
QMimeType mimeTypeByName(const QString& path) {
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
}

}  // namespace

QString HeadingLine(const QString& heading) {
    return QStringView(TTabbedListBox::kHeadingMark).toString() + heading;
}

QString PropertyLine(const QString& label, const QString& value) { return label + QChar(TTabbedListBox::kTab) + value; }

QString SizeText(int64_t bytes, const QLocale& locale) {
    const QString bytesText = QStringLiteral(" (") + locale.toString(qint64(bytes)) + QStringLiteral("Byte)");
    // Zero bytes shows as "0KB". Any other size shows at least 1KB even when it rounds to 0; for
    // example, 100 bytes gives "1KB (100Byte)".
    if (bytes == 0) return QStringLiteral("0KB") + bytesText;
    const int64_t k = std::max<int64_t>(roundedKilobytes(bytes), 1);
    return locale.toString(qint64(k)) + QStringLiteral("KB") + bytesText;
}

// Copies the format, keeping quoted text as it is, and drops each unquoted run of 't' together
// with the blanks before it. Example: "HH:mm:ss t" becomes "HH:mm:ss".
QString TimeFormatWithoutZone(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') quoted = !quoted;
        if (quoted || c != u't') {
            out += c;
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == u't') ++i;
        // Brackets around the zone ("H:mm:ss (t)") and the blank before it
        // go with it.
        if (out.endsWith(u'(') && i + 1 < format.size() && format[i + 1] == u')') {
            out.chop(1);
            ++i;
        }
        while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    }
    // trimmed also removes blanks left at the start when the format begins with the zone.
    return out.trimmed();
}

QString TimeText(const QDateTime& time, const QLocale& locale) {
    if (!time.isValid()) return QString();
    const QString date = locale.toString(time.date(), QLocale::ShortFormat);
    // A time of exactly 00:00:00 shows as the date alone.
    if (time.time() == QTime(0, 0)) return date;
    return date + u' ' + locale.toString(time.time(), TimeFormatWithoutZone(locale));
}

QString FileTypeName(const QString& path) { return mimeTypeByName(path).comment(); }

// Tries the type's theme icon, then its generic theme icon, then the platform's plain file icon.
QIcon FileTypeIcon(const QString& path) {
    const QMimeType type = mimeTypeByName(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

TFileProperties ReadFileProperties(const QString& path, int32_t frameIndex, const std::atomic<bool>* cancel) {
    TFileProperties properties;
    properties.File = readSizeAndTimes(path);
    // The frame info is read even when the size and times were not; the cancel flag reaches only
    // this read.
    properties.Frame = ReadFileFrameInfo(toPath(path), frameIndex, cancel);
    return properties;
}

QStringList PropertyLines(const QString& path, int32_t frameIndex, const QLocale& locale) {
    return PropertyLines(path, frameIndex, ReadFileProperties(path, frameIndex), locale);
}

QStringList PropertyLines(const QString& path, int32_t frameIndex, const TFileProperties& properties,
                          const QLocale& locale) {
    QStringList lines;
    lines << HeadingLine(Msg("MS_Pro_1"));
    lines << PropertyLine(Msg("MS_Pro_2"), QFileInfo(path).fileName());
    lines << PropertyLine(Msg("MS_Pro_3"), FileTypeName(path));
    if (properties.File) appendSizeAndTimes(lines, *properties.File, locale);
    const TFileFrameInfo& info = properties.Frame;
    // Without an image, the list ends after the file group.
    if (!info.HasImage) return lines;
    appendImageGroup(lines, info, frameIndex);
    appendDescriptionGroup(lines, info.Params);
    return lines;
}

}  // namespace loopsmith
