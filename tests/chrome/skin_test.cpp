// The background painters on faces whose every source piece has its own
// colour, the plain fallback for missing skin files, and the shipped skin.

#include "chrome/skin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <functional>

#include "chrome/bitmap_button.h"

namespace loopsmith {
namespace {

// A region of a face or of a window, by its edges (right and bottom exclusive).
struct TArea {
    int left, top, right, bottom;
    QRect Rect() const { return QRect(left, top, right - left, bottom - top); }
};

struct TColouredArea {
    TArea area;
    QRgb colour;
};

const QRgb kUnused = qRgb(255, 0, 255);  // face pixels no piece may read

// Every pixel of the face is kUnused except the areas, which are painted in
// order (later ones over earlier ones).
QImage makeFace(QSize size, std::initializer_list<TColouredArea> areas) {
    QImage face(size, QImage::Format_RGB32);
    face.fill(kUnused);
    QPainter painter(&face);
    for (const TColouredArea& a : areas) painter.fillRect(a.area.Rect(), QColor(a.colour));
    return face;
}

// A face of 321 x 200: one colour per source piece of the main layout.
QImage mainFace() {
    const int FW = 321, FH = 200;
    return makeFace({FW, FH}, {{{0, 0, 265, 130}, qRgb(10, 0, 0)},
                               {{FW - 20, 0, FW, 130}, qRgb(20, 0, 0)},
                               {{266, 0, 281, 130}, qRgb(30, 0, 0)},
                               {{0, FH - 30, 20, FH}, qRgb(40, 0, 0)},
                               {{FW - 20, FH - 30, FW, FH}, qRgb(50, 0, 0)},
                               {{0, 130, 20, 170}, qRgb(60, 0, 0)},
                               {{FW - 20, 130, FW, 170}, qRgb(70, 0, 0)},
                               {{20, FH - 30, FW - 20, FH}, qRgb(80, 0, 0)},
                               {{20, 130, FW - 20, FH - 30}, qRgb(90, 0, 0)}});
}

// A face of 130 x 110 for the dialogs' layout.
QImage dialogFace() {
    const int GW = 130, GH = 110;
    return makeFace({GW, GH}, {{{0, 0, 40, 40}, qRgb(0, 10, 0)},
                               {{GW - 40, 0, GW, 40}, qRgb(0, 20, 0)},
                               {{41, 0, 61, 40}, qRgb(0, 30, 0)},
                               {{0, GH - 20, 20, GH}, qRgb(0, 40, 0)},
                               {{GW - 20, GH - 20, GW, GH}, qRgb(0, 50, 0)},
                               {{0, 40, 20, 80}, qRgb(0, 60, 0)},
                               {{GW - 20, 40, GW, 80}, qRgb(0, 70, 0)},
                               {{20, GH - 20, GW - 20, GH}, qRgb(0, 80, 0)},
                               {{20, 40, GW - 20, GH - 20}, qRgb(0, 90, 0)}});
}

// A sup folder of its own for each test, with AppPath pointing at it.
class SkinFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        m_app = m_folder.path();
        QDir().mkpath(m_app + "/sup");
        SetAppPath(m_app);
    }
    void TearDown() override { SetAppPath(QString()); }

    void write(const QString& file, const QImage& image) { ASSERT_TRUE(image.save(m_app + "/sup/" + file, "BMP")); }
    void writeBytes(const QString& file, const QByteArray& bytes) {
        QFile out(m_app + "/sup/" + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QTemporaryDir m_folder;
    QString m_app;
};

// The first pixel of `area` whose colour is not `colour`, as text; empty when
// the whole area has it.
std::string firstOther(const QImage& canvas, TArea area, QRgb colour) {
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (canvas.pixel(x, y) != colour)
                return QString("(%1,%2) is %3").arg(x).arg(y).arg(QColor(canvas.pixel(x, y)).name()).toStdString();
    return {};
}

struct TPlacementCase {
    const char* name;
    bool dialog;
    int W, H;
    std::vector<TColouredArea> expected;  // together they cover the window
};

const TPlacementCase kPlacementCases[] = {
    {"main 782x516", false, 782, 516,
     {{{0, 0, 265, 130}, qRgb(10, 0, 0)},
      {{762, 0, 782, 130}, qRgb(20, 0, 0)},
      {{265, 0, 762, 130}, qRgb(30, 0, 0)},  // header middle: columns 265..761 of rows 0..129
      {{0, 486, 20, 516}, qRgb(40, 0, 0)},
      {{762, 486, 782, 516}, qRgb(50, 0, 0)},
      {{0, 130, 20, 486}, qRgb(60, 0, 0)},  // left edge: rows 130..485 of columns 0..19
      {{762, 130, 782, 486}, qRgb(70, 0, 0)},
      {{20, 486, 762, 516}, qRgb(80, 0, 0)},
      {{20, 130, 762, 486}, qRgb(90, 0, 0)}}},  // centre: 20..761 x 130..485
    {"properties dialog 362x466", true, 362, 466,
     {{{0, 0, 40, 40}, qRgb(0, 10, 0)},
      {{322, 0, 362, 40}, qRgb(0, 20, 0)},
      {{40, 0, 322, 40}, qRgb(0, 30, 0)},  // header middle: columns 40..321 of rows 0..39
      {{0, 446, 20, 466}, qRgb(0, 40, 0)},
      {{342, 446, 362, 466}, qRgb(0, 50, 0)},
      {{0, 40, 20, 446}, qRgb(0, 60, 0)},
      {{342, 40, 362, 446}, qRgb(0, 70, 0)},
      {{20, 446, 342, 466}, qRgb(0, 80, 0)},
      {{20, 40, 342, 446}, qRgb(0, 90, 0)}}},  // centre: 20..341 x 40..445
    {"add-mode dialog 452x286", true, 452, 286,
     {{{0, 0, 40, 40}, qRgb(0, 10, 0)},
      {{412, 0, 452, 40}, qRgb(0, 20, 0)},
      {{40, 0, 412, 40}, qRgb(0, 30, 0)},
      {{0, 266, 20, 286}, qRgb(0, 40, 0)},
      {{432, 266, 452, 286}, qRgb(0, 50, 0)},
      {{0, 40, 20, 266}, qRgb(0, 60, 0)},
      {{432, 40, 452, 266}, qRgb(0, 70, 0)},
      {{20, 266, 432, 286}, qRgb(0, 80, 0)},
      {{20, 40, 432, 266}, qRgb(0, 90, 0)}}},
};

TEST_F(SkinFolder, PiecesLandWhereTheLayoutPutsThem) {
    write("Face.dat", mainFace());
    write("Face2.dat", dialogFace());
    for (const TPlacementCase& c : kPlacementCases) {
        SCOPED_TRACE(c.name);
        QImage canvas(c.W, c.H, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        TSkinLoadReport report;
        (c.dialog ? PaintDialogSkin : PaintMainSkin)(canvas, c.W, c.H, report);
        EXPECT_TRUE(report.Empty());
        int covered = 0;
        for (const TColouredArea& e : c.expected) {
            EXPECT_EQ(firstOther(canvas, e.area, e.colour), "") << "area " << e.area.left << "," << e.area.top;
            covered += e.area.Rect().width() * e.area.Rect().height();
        }
        EXPECT_EQ(covered, c.W * c.H);
    }
}

// A missing, unreadable or too small face leaves a plain but complete window
// and names the file once.
TEST_F(SkinFolder, BrokenFaceLeavesAPlainWindowAndIsNamed) {
    struct TCase {
        const char* name;
        bool dialog;
        QSize window;
        std::function<void()> prepare;
    };
    const TCase cases[] = {
        {"main, missing", false, {782, 516}, [] {}},
        {"main, not a bitmap", false, {782, 516}, [this] { writeBytes("Face.dat", "BM this is no bitmap"); }},
        {"main, too small", false, {782, 516}, [this] { write("Face.dat", QImage(280, 200, QImage::Format_RGB32)); }},
        {"dialog, missing", true, {362, 466}, [] {}},
        {"dialog, empty file", true, {452, 286}, [this] { writeBytes("Face2.dat", ""); }},
        {"dialog, too short", true, {362, 466}, [this] { write("Face2.dat", QImage(100, 79, QImage::Format_RGB32)); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_app + "/sup/Face.dat");
        QFile::remove(m_app + "/sup/Face2.dat");
        c.prepare();
        QImage canvas;
        TSkinLoadReport report;
        (c.dialog ? PaintDialogSkin : PaintMainSkin)(canvas, c.window.width(), c.window.height(), report);
        EXPECT_EQ(report.Missing, QStringList{c.dialog ? "Face2.dat" : "Face.dat"});
        ASSERT_EQ(canvas.size(), c.window);
        const int headerRows = c.dialog ? kPlainDialogHeaderRows : kPlainMainHeaderRows;
        const TArea header{0, 0, c.window.width(), headerRows};
        const TArea body{0, headerRows, c.window.width(), c.window.height()};
        EXPECT_EQ(firstOther(canvas, header, kPlainHeaderColor.rgb()), "");
        EXPECT_EQ(firstOther(canvas, body, kPlainBodyColor.rgb()), "");
    }
}

TEST_F(SkinFolder, MissingButtonLooksLeaveAPlainButtonAndAreNamedOnce) {
    QImage normal(90, 82, QImage::Format_RGB32);
    normal.fill(qRgb(0, 0, 200));
    write("SupBtn3_1.dat", normal);
    TBmpButton play, save;
    TSkinLoadReport report;
    LoadButtonSkin(play, "SupBtn3", true, report);  // hot and disabled missing
    LoadButtonSkin(save, "SupBtn4", true, report);  // all three missing
    LoadButtonSkin(save, "SupBtn4", true, report);  // asked again: still named once
    EXPECT_EQ(report.Missing, (QStringList{"SupBtn3_2.dat", "SupBtn3_3.dat", "SupBtn4_1.dat", "SupBtn4_2.dat",
                                           "SupBtn4_3.dat"}));
    ASSERT_TRUE(play.HasPictures());
    EXPECT_EQ(play.HotPicture().toImage().pixel(45, 41), qRgb(0, 0, 200));  // the normal look stands in
    EXPECT_FALSE(save.HasPictures());
}

TEST_F(SkinFolder, OlivePixelsOfPicturesAreTransparent) {
    QImage lock(9, 25, QImage::Format_RGB32);
    lock.fill(kSkinTransparent);
    lock.setPixel(4, 12, qRgb(96, 120, 146));
    lock.setPixel(4, 13, qRgb(128, 128, 1));  // near olive is a colour
    write("Lock.dat", lock);
    TSkinLoadReport report;
    const QImage loaded = LoadSkinPixmap("Lock.dat", report).toImage();
    ASSERT_EQ(loaded.size(), QSize(9, 25));
    EXPECT_EQ(qAlpha(loaded.pixel(0, 0)), 0);
    EXPECT_EQ(loaded.pixel(4, 12), qRgb(96, 120, 146));
    EXPECT_EQ(loaded.pixel(4, 13), qRgb(128, 128, 1));
    EXPECT_TRUE(report.Empty());
}

// The skin that ships beside the program: every file is there, readable and
// of the size the windows lay their controls out for.
TEST(ShippedSkin, EveryFileLoadsAtItsSize) {
    SetAppPath(LOOPSMITH_APP_DIR);
    struct TFile {
        const char* name;
        QSize size;  // empty: any size the painters accept
    };
    const TFile files[] = {
        {"Face.dat", {}},           {"Face2.dat", {}},
        {"SupBtn1_1.dat", {100, 82}}, {"SupBtn1_2.dat", {100, 82}}, {"SupBtn1_3.dat", {100, 82}},
        {"SupBtn2_1.dat", {100, 82}}, {"SupBtn2_2.dat", {100, 82}}, {"SupBtn2_3.dat", {100, 82}},
        {"SupBtn3_1.dat", {90, 82}},  {"SupBtn3_2.dat", {90, 82}},  {"SupBtn3_3.dat", {90, 82}},
        {"SupBtn4_1.dat", {90, 85}},  {"SupBtn4_2.dat", {90, 85}},  {"SupBtn4_3.dat", {90, 85}},
        {"SupBtn5_1.dat", {90, 82}},  {"SupBtn5_2.dat", {90, 82}},
        {"SupBtn6_1.dat", {33, 20}},  {"SupBtn6_2.dat", {33, 20}},
        {"SupBtn7_1.dat", {47, 20}},  {"SupBtn7_2.dat", {47, 20}},
        {"SupBtn8_1.dat", {47, 20}},  {"SupBtn8_2.dat", {47, 20}},
        {"Lock.dat", {}},             {"Process.dat", {271, 52}},
        {"SupChecked_1.dat", {16, 16}}, {"SupChecked_2.dat", {16, 16}},
    };
    TSkinLoadReport report;
    for (const TFile& f : files) {
        SCOPED_TRACE(f.name);
        const QImage image = LoadSkinImage(f.name, report);
        ASSERT_FALSE(image.isNull());
        if (!f.size.isEmpty()) {
            EXPECT_EQ(image.size(), f.size);
        }
    }
    QImage main, dialog;
    PaintMainSkin(main, 782, 516, report);
    PaintDialogSkin(dialog, 362, 466, report);
    EXPECT_TRUE(report.Empty()) << report.Missing.join(", ").toStdString();
    SetAppPath(QString());
}

}  // namespace
}  // namespace loopsmith
