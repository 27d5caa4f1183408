// The file dialogs: the filter list, Qt's reading of it, and the dialogs
// themselves driven like a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/open_dialog.h"
#include "i18n/qt_texts.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

TEST(OpenDialogFilters, KeepTheirTextsAndOrderAndTheFirstOffersEverythingReadable) {
    const std::vector<TFileFilter> filters = OpenImageFilters();
    ASSERT_EQ(filters.size(), 25u);
    EXPECT_EQ(filters[0].Description,
              QStringLiteral("Image files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.pxm;"
                             "*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.avi;*.mpg;*.wmv)"));
    EXPECT_EQ(filters[1].Description, QStringLiteral("All files (*.*)"));
    EXPECT_TRUE(filters[2].Description.startsWith(QStringLiteral("Video files (*.avi;*.mpg;*.mpeg;*.wmv;*.mp4;")));
    // Then one filter per row of the registry, in its order, video last.
    struct Case {
        size_t index;
        const char* description;
        const char* patterns;
    } const kCases[] = {
        {3, "TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif)", "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif"},
        {4, "CompuServe Bitmap (*.gif)", "*.gif"},
        {9, "Windows Cursor (*.cur)", "*.cur"},
        {11, "DICOM Bitmap (*.dcm;*.dic;*.dicom;*.v2)", "*.dcm;*.dic;*.dicom;*.v2"},
        {15, "Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm)", "*.pxm;*.ppm;*.pgm;*.pbm"},
        {21, "Photoshop PSD (*.psd)", "*.psd"},
        {22, "Microsoft HD Photo (*.wdp;*.hdp)", "*.wdp;*.hdp"},
        {23, "Windows Video (*.avi)", "*.avi"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(filters[c.index].Description, QString::fromLatin1(c.description));
        EXPECT_EQ(filters[c.index].Patterns.join(QLatin1Char(';')), QString::fromLatin1(c.patterns));
    }
    // The first filter: its own patterns first, then every other kind read.
    const QStringList& first = filters[0].Patterns;
    EXPECT_EQ(first.mid(0, 3), (QStringList{"*.tif", "*.gif", "*.jpg"}));
    for (const char* p : {"*.tiff", "*.jpeg", "*.jpe", "*.jif", "*.ppm", "*.pgm", "*.pbm", "*.psd", "*.dcm", "*.cr2",
                          "*.nef", "*.j2c", "*.mp4", "*.mkv", "*.webm", "*.mpeg", "*.m2ts", "*.3gp"})
        EXPECT_TRUE(first.contains(QString::fromLatin1(p))) << p;
    // Nothing twice, and no kind the engine only writes.
    EXPECT_EQ(first.size(), QSet<QString>(first.begin(), first.end()).size());
    EXPECT_FALSE(first.contains(QStringLiteral("*.pdf")));
}

TEST(OpenDialogFilters, QtFormKeepsTheDescriptionAndBlankSeparatesThePatterns) {
    const QStringList list = OpenImageNameFilters();
    ASSERT_EQ(list.size(), 25);
    EXPECT_EQ(list[1], QStringLiteral("All files (*.*) (*)"));
    EXPECT_EQ(list[4], QStringLiteral("CompuServe Bitmap (*.gif) (*.gif)"));
    EXPECT_EQ(list[23], QStringLiteral("Windows Video (*.avi) (*.avi)"));
    EXPECT_EQ(SaveGifNameFilter(), QStringLiteral("GIF Image (*.gif) (*.gif)"));
}

TEST(OpenDialogFilters, SaveNameGetsGifOnlyWithoutAnExtension) {
    struct Case {
        const char* in;
        const char* out;
    } const kCases[] = {{"/t/anim", "/t/anim.gif"}, {"/t/anim.gif", "/t/anim.gif"}, {"/t/anim.GIF", "/t/anim.GIF"},
                        {"/t/a.b/anim", "/t/a.b/anim.gif"}, {"/t/anim.png", "/t/anim.png"}, {"", ""}};
    for (const Case& c : kCases) EXPECT_EQ(WithGifExtension(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// Runs `drive` on the file dialog once it is up.
void whenDialogUp(const std::function<void(QFileDialog&)>& drive) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        drive(*dialog);
    });
    timer->start();
}

// The names the dialog lists in its current folder, once it lists as many
// as expected: a new filter applies a moment later, on a busy machine later
// still, and until then the old list shows.
QStringList listedNames(QFileDialog& d, int expected) {
    auto* view = d.findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int tries = 0; view && tries < 200 && names.size() != expected; ++tries) {
        QTest::qWait(10);
        names.clear();
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
            names.append(model->index(r, 0, view->rootIndex()).data().toString());
    }
    names.sort();
    return names;
}

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(FileDialogs, OpenDialogStartsInTheFolderWithTheFirstFilterAndReturnsEveryPick) {
    const std::filesystem::path folder = test::TempDir() / "pick";
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.gif", "b.png", "c.mp4", "notes.txt"}) touch(folder / name);
    const QString dir = QString::fromStdString(folder.string());
    QString startedIn, filter;
    QStringList listed, listedByVideo;
    bool native = true;
    whenDialogUp([&](QFileDialog& d) {
        startedIn = d.directory().absolutePath();
        filter = d.selectedNameFilter();
        native = !d.testOption(QFileDialog::DontUseNativeDialog);
        listed = listedNames(d, 3);
        d.selectNameFilter(OpenImageNameFilters()[2]);
        listedByVideo = listedNames(d, 1);
        auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(QStringLiteral("\"b.png\" \"a.gif\""));
        QTest::keyClick(name, Qt::Key_Return);
    });
    const QStringList picked = PickImageFiles(nullptr, dir);
    EXPECT_EQ(startedIn, QDir(dir).absolutePath());
    // The user reads the description as it always was; the patterns stay hidden.
    EXPECT_EQ(filter.toStdString(), OpenImageFilters().front().Description.toStdString());
    // Qt reads the patterns as meant: the first filter shows every kind.
    EXPECT_EQ(listed, (QStringList{"a.gif", "b.png", "c.mp4"}));
    EXPECT_EQ(listedByVideo, (QStringList{"c.mp4"}));
    EXPECT_FALSE(native);
    // Names typed that the video filter does not list come back as typed.
    EXPECT_EQ(picked, (QStringList{dir + "/b.png", dir + "/a.gif"}));

    whenDialogUp([](QFileDialog& d) { d.reject(); });
    EXPECT_TRUE(PickImageFiles(nullptr, dir).isEmpty());
}

// Files come back in the order the dialog lists them, not in the order
// they were clicked, and never with one of them moved to the front or the
// end.
TEST(FileDialogs, OpenDialogReturnsThePicksInTheOrderItListsThem) {
    const std::filesystem::path folder = test::TempDir() / "pick-order";
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) touch(folder / name);
    const QString dir = QString::fromStdString(folder.string());
    QStringList listed;
    whenDialogUp([&](QFileDialog& d) {
        listed = listedNames(d, 4);
        auto* view = d.findChild<QListView*>(QStringLiteral("listView"));
        const QAbstractItemModel* model = view->model();
        for (const char* name : {"c.png", "a.png", "d.png"}) {
            const QModelIndexList found =
                model->match(model->index(0, 0, view->rootIndex()), Qt::DisplayRole, QString::fromLatin1(name), 1,
                             Qt::MatchExactly);
            if (found.size() != 1) {
                ADD_FAILURE() << name << " is not listed";
                return d.reject();
            }
            view->selectionModel()->select(found.first(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QMetaObject::invokeMethod(&d, "accept");
    });
    const QStringList picked = PickImageFiles(nullptr, dir);
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(picked, (QStringList{dir + "/a.png", dir + "/c.png", dir + "/d.png"}));
}

// The detail view's size, type and date columns and the places on the
// left show their texts whole, also in Japanese (whose "Computer" is wider
// than Qt's default); the name takes what is left.
TEST(FileDialogs, DetailColumnsAndPlacesShowWhole) {
    const std::filesystem::path folder = test::TempDir() / "details";
    std::filesystem::create_directories(folder);
    for (const char* name : {"clip.mp4", "layers.psd", "photo.jpeg"}) touch(folder / name);
    std::ofstream(folder / "big.png") << std::string(3'000'000, 'x');
    // Qt's dialogs keep their column and side widths between runs in the
    // user's settings; this test starts from no columns and a side narrowed
    // by an earlier run.
    const std::filesystem::path settings = test::TempDir() / "qt-settings";
    std::filesystem::remove_all(settings);
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "QtProject.conf") << "[FileDialog]\nsidebarWidth=80\nshortcuts=file:, file:///tmp\n";
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.string()));
    UseQtTexts(7);
    struct Column {
        int index, width, needed;
    };
    std::vector<Column> columns;
    int placesWidth = 0, placesNeeded = 0;
    whenDialogUp([&](QFileDialog& d) {
        d.setViewMode(QFileDialog::Detail);
        listedNames(d, 4);
        QApplication::processEvents();
        auto* details = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        const QAbstractItemView& rows = *details;  // its width hint is public there
        for (int c = 1; c < details->header()->count(); ++c)
            columns.push_back({c, details->header()->sectionSize(c),
                               std::max(rows.sizeHintForColumn(c), details->header()->sectionSizeHint(c))});
        auto* places = d.findChild<QListView*>(QStringLiteral("sidebar"));
        placesWidth = places->viewport()->width();
        placesNeeded = places->sizeHintForColumn(0);
        d.reject();
    });
    PickImageFiles(nullptr, QString::fromStdString(folder.string()));
    UseQtTexts(1);
    ASSERT_EQ(columns.size(), 3u);
    for (const Column& c : columns) EXPECT_GE(c.width, c.needed) << "column " << c.index;
    EXPECT_GE(placesWidth, placesNeeded);
}

TEST(FileDialogs, SaveDialogAddsGifAndAsksBeforeOverwriting) {
    const std::filesystem::path folder = test::TempDir() / "save";
    std::filesystem::create_directories(folder);
    touch(folder / "old.gif");
    const QString dir = QString::fromStdString(folder.string());
    const auto typeName = [](const QString& text) {
        return [text](QFileDialog& d) {
            auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(text);
            QTest::keyClick(name, Qt::Key_Return);
        };
    };
    whenDialogUp(typeName(QStringLiteral("new")));
    EXPECT_EQ(PickSaveFile(nullptr, dir), dir + "/new.gif");

    // "old" means old.gif, which exists: the question comes first.
    QString question;
    whenDialogUp(typeName(QStringLiteral("old")));
    auto* answer = new QTimer;
    answer->setInterval(20);
    QObject::connect(answer, &QTimer::timeout, [&question, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer->stop();
        answer->deleteLater();
        question = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    answer->start();
    EXPECT_EQ(PickSaveFile(nullptr, dir), dir + "/old.gif");
    EXPECT_TRUE(question.contains(QStringLiteral("old.gif"))) << question.toStdString();
}

}  // namespace
}  // namespace loopsmith
