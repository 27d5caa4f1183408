#include "app/open_dialog.h"

#include <algorithm>
#include <climits>

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QListView>
#include <QTreeView>

#include <string>

#include "formats/format_registry.h"

namespace loopsmith {

namespace {

struct TFilterRow {
    const char* description;
    const char* patterns;  // ";"-separated
};

// The first row's patterns are extended below; the others stand as the
// user has always seen them.
constexpr TFilterRow kImageFiles = {
    "Image files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;"
    "*.crw;*.avi;*.mpg;*.wmv)",
    "*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.avi;"
    "*.mpg;*.wmv"};
constexpr TFilterRow kAllFiles = {"All files (*.*)", "*.*"};
// Room beside a place's name for the view's own padding.
constexpr int kPlacesMargin = 8;

QStringList splitPatterns(const char* patterns) {
    return QString::fromLatin1(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

TFileFilter filterOf(const TFilterRow& row) {
    return TFileFilter{QString::fromLatin1(row.description), splitPatterns(row.patterns)};
}

void addPattern(QStringList& patterns, const QString& pattern) {
    if (!patterns.contains(pattern, Qt::CaseInsensitive)) patterns.append(pattern);
}

// A row's extensions as patterns ("*.tif"); none for a row without any.
QStringList rowPatterns(const TFileFormatInfo& row) {
    QStringList patterns;
    for (const QString& ext : QString::fromStdString(row.Extensions).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.append(QStringLiteral("*.") + ext.toLower());
    return patterns;
}

// The rows that read files and name them by extension, the video FFmpeg
// plays last.
std::vector<TFileFormatInfo> readableRows() {
    std::vector<TFileFormatInfo> rows;
    for (const TFileFormatInfo& row : FileFormats())
        if (row.Readable() && !rowPatterns(row).isEmpty()) rows.push_back(row);
    rows.push_back(MediaFormat());
    return rows;
}

// Every extension of a row that reads files, after the ones the first
// filter always named.
QStringList everythingReadable(const std::vector<TFileFormatInfo>& rows) {
    QStringList patterns = splitPatterns(kImageFiles.patterns);
    for (const TFileFormatInfo& row : rows)
        for (const QString& pattern : rowPatterns(row)) addPattern(patterns, pattern);
    return patterns;
}

QStringList videoPatterns(const std::vector<TFileFormatInfo>& rows) {
    QStringList patterns;
    for (const TFileFormatInfo& row : rows)
        if (row.Layout == TFrameLayout::Video)
            for (const QString& pattern : rowPatterns(row)) addPattern(patterns, pattern);
    return patterns;
}

TFileFilter filterOfRow(const TFileFormatInfo& row) {
    const QStringList patterns = rowPatterns(row);
    return TFileFilter{QString::fromStdString(row.Description) + QStringLiteral(" (") + patterns.join(QLatin1Char(';')) +
                           QLatin1Char(')'),
                       patterns};
}

// Qt reads the patterns from the last parenthesised group, blank-separated;
// "*.*" there would miss names without a dot, which Windows never did.
QString qtNameFilter(const TFileFilter& filter) {
    QStringList patterns;
    for (const QString& pattern : filter.Patterns) patterns.append(pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    return filter.Description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void prepareDialog(QFileDialog& dialog, const QString& startFolder) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The descriptions already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
    // Qt's default detail columns cut the size, type and date short; they
    // take what their texts need and the name the room left.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // The places on the left (Computer, home) whole in every language.
    if (auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar")))
        places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() + kPlacesMargin);
    dialog.resize(std::max(dialog.width(), 760), dialog.height());
}

// The picked files as the dialog lists them (by name unless the user sorted
// the details by another column), whatever order they were clicked in;
// names it does not list (typed, or hidden by the filter) follow in the
// order given.
QStringList inListingOrder(const QFileDialog& dialog, QStringList files) {
    const auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model() || files.size() < 2) return files;
    const QAbstractItemModel& model = *view->model();
    QHash<QString, int> rowOf;
    for (int row = 0; row < model.rowCount(view->rootIndex()); ++row)
        rowOf.insert(model.index(row, 0, view->rootIndex()).data(QFileSystemModel::FilePathRole).toString(), row);
    std::stable_sort(files.begin(), files.end(), [&rowOf](const QString& a, const QString& b) {
        return rowOf.value(a, INT_MAX) < rowOf.value(b, INT_MAX);
    });
    return files;
}

}  // namespace

// The filters come from the registry's rows: a format added there is
// offered here too.
std::vector<TFileFilter> OpenImageFilters() {
    const std::vector<TFileFormatInfo> rows = readableRows();
    std::vector<TFileFilter> filters;
    filters.push_back(TFileFilter{QString::fromLatin1(kImageFiles.description), everythingReadable(rows)});
    filters.push_back(filterOf(kAllFiles));
    const QStringList video = videoPatterns(rows);
    filters.push_back(TFileFilter{QStringLiteral("Video files (") + video.join(QLatin1Char(';')) + QLatin1Char(')'), video});
    for (const TFileFormatInfo& row : rows) filters.push_back(filterOfRow(row));
    return filters;
}

QStringList OpenImageNameFilters() {
    QStringList list;
    for (const TFileFilter& filter : OpenImageFilters()) list.append(qtNameFilter(filter));
    return list;
}

QString SaveGifNameFilter() { return qtNameFilter(TFileFilter{QStringLiteral("GIF Image (*.gif)"), {QStringLiteral("*.gif")}}); }

QString WithGifExtension(const QString& fileName) {
    if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
    return fileName + QStringLiteral(".gif");
}

QStringList PickImageFiles(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("OpenImageDialog1"));
    prepareDialog(dialog, startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    const QStringList filters = OpenImageNameFilters();
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    if (dialog.exec() != QDialog::Accepted) return {};
    return inListingOrder(dialog, dialog.selectedFiles());
}

QString PickSaveFile(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    prepareDialog(dialog, startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(SaveGifNameFilter());
    // Added before the overwrite question, so it asks about the real name.
    dialog.setDefaultSuffix(QStringLiteral("gif"));
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : WithGifExtension(files.first());
}

}  // namespace loopsmith
