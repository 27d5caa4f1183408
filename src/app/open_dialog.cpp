#include "app/open_dialog.h"

#include <algorithm>

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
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
constexpr const char* kVideoPatterns =
    "*.avi;*.mpg;*.mpeg;*.wmv;*.mp4;*.mkv;*.mov;*.webm;*.m4v;*.flv;*.ogv;*.3gp;*.ts;*.mts;*.m2ts;*.vob;*.asf";
constexpr TFilterRow kKindRows[] = {
    {"TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)", "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"},
    {"CompuServe Bitmap (*.gif)", "*.gif"},
    {"JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif)", "*.jpg;*.jpeg;*.jpe;*.jif"},
    {"PaintBrush (*.pcx)", "*.pcx"},
    {"Windows Bitmap (*.bmp;*.dib;*.rle)", "*.bmp;*.dib;*.rle"},
    {"Windows Icon (*.ico)", "*.ico"},
    {"Windows Cursor (*.cur)", "*.cur"},
    {"Portable Network Graphics (*.png)", "*.png"},
    {"Windows Metafile (*.wmf)", "*.wmf"},
    {"Enhanced Windows Metafile (*.emf)", "*.emf"},
    {"Targa Bitmap (*.tga;*.targa;*.vda;*.icb;*.vst;*.pix)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
    {"Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)", "*.pxm;*.ppm;*.pgm;*.pbm"},
    {"Wireless Bitmap (*.wbmp)", "*.wbmp"},
    {"JPEG2000 (*.jp2)", "*.jp2"},
    {"JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)", "*.j2k;*.jpc;*.j2c"},
    {"Multipage PCX (*.dcx)", "*.dcx"},
    {"Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr)",
     "*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr"},
    {"Windows Video (*.avi)", "*.avi"},
    {"Mpeg (*.mpeg;*.mpg)", "*.mpeg;*.mpg"},
    {"Windows Media Video (*.wmv)", "*.wmv"},
};

QStringList splitPatterns(const char* patterns) {
    return QString::fromLatin1(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

TFileFilter filterOf(const TFilterRow& row) {
    return TFileFilter{QString::fromLatin1(row.description), splitPatterns(row.patterns)};
}

void addPattern(QStringList& patterns, const QString& pattern) {
    if (!patterns.contains(pattern, Qt::CaseInsensitive)) patterns.append(pattern);
}

// Every extension of a kind the engine reads, and the video kinds FFmpeg
// plays, after the ones the first filter always named.
QStringList everythingReadable() {
    QStringList patterns = splitPatterns(kImageFiles.patterns);
    for (const TFileFormatInfo& format : FileFormats()) {
        if (!format.ReadProc) continue;
        for (const QString& ext : QString::fromStdString(format.Extensions).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            addPattern(patterns, QStringLiteral("*.") + ext.toLower());
    }
    for (const QString& pattern : splitPatterns(kVideoPatterns)) addPattern(patterns, pattern);
    return patterns;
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
    // Qt's default detail columns cut the modification date short; the
    // name takes the room left.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        details->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    }
    dialog.resize(std::max(dialog.width(), 760), dialog.height());
}

}  // namespace

std::vector<TFileFilter> OpenImageFilters() {
    std::vector<TFileFilter> filters;
    filters.push_back(TFileFilter{QString::fromLatin1(kImageFiles.description), everythingReadable()});
    filters.push_back(filterOf(kAllFiles));
    const QStringList video = splitPatterns(kVideoPatterns);
    filters.push_back(TFileFilter{QStringLiteral("Video files (") + video.join(QLatin1Char(';')) + QLatin1Char(')'), video});
    for (const TFilterRow& row : kKindRows) filters.push_back(filterOf(row));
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
    return dialog.selectedFiles();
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
