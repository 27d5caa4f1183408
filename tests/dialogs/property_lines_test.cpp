// The properties dialog's lines: size and time texts in two locales, and the
// whole list for real files of every family the dialog describes.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "dialogs/property_lines.h"
#include "i18n/language.h"
#include "qstring_printer.h"
#include "sample_files.h"
#include "support/test_support.h"
#include "support/video_clips.h"

namespace loopsmith {
namespace {

// Two locales that differ in date order, clock style and digit group separator, so a text built
// with the wrong locale or a fixed format shows up in at least one of them.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const QLocale kDe(QLocale::German, QLocale::Germany);

// Turns the std::filesystem paths that the helpers return into the QString paths that the dialog
// functions take.
QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Builds an expected line from a label in the loaded message table, so the tests compare against
// PropertyLine's own layout rather than a separator spelled out here.
QString line(const char* key, const QString& value) { return PropertyLine(Msg(key), value); }

// The lines of the image group and the description group.
QStringList imageGroup(int w, int h, int dpiX, int dpiY, int frames, int index, std::optional<int> delayMs) {
    // Heading, width and height in pixels, both resolutions, frame count and current frame index,
    // in that order; the two DPI labels are fixed text, not message keys.
    QStringList lines = {HeadingLine(Msg("MS_Pro_8")),
                         line("MS_Pro_9", QStringLiteral("%1 PIX").arg(w)),
                         line("MS_Pro_10", QStringLiteral("%1 PIX").arg(h)),
                         PropertyLine(QStringLiteral("DPI X"), QStringLiteral("%1 DPI").arg(dpiX)),
                         PropertyLine(QStringLiteral("DPI Y"), QStringLiteral("%1 DPI").arg(dpiY)),
                         line("MS_Pro_11", QString::number(frames)),
                         line("MS_Pro_19", QString::number(index))};
    // Only the GIF and video cases pass a delay; the PNG, TIFF and JPEG cases pass std::nullopt
    // and so expect no delay line.
    if (delayMs) lines << line("MS_Pro_20", QStringLiteral("%1msec").arg(*delayMs));
    return lines;
}

// Six empty values by default, for files that carry no description fields; the heading and all six
// labels still appear.
QStringList descriptionGroup(const QStringList& values = QStringList(6, QString())) {
    QStringList lines = {HeadingLine(Msg("MS_Pro_12"))};
    const char* keys[] = {"MS_Pro_13", "MS_Pro_14", "MS_Pro_15", "MS_Pro_16", "MS_Pro_17", "MS_Pro_18"};
    for (int i = 0; i < 6; ++i) lines << line(keys[i], values[i]);
    return lines;
}

// Every expected label is read through Msg, so each test runs only after the English message table
// is loaded and checked.
class PropertyLinesTest : public testing::Test {
protected:
    void SetUp() override {
        LoadMessageTable(QStringLiteral(LOOPSMITH_APP_DIR "/Languages/English.isl"));
        // A label given under the wrong key would go unseen if two keys
        // shared a text.
        QSet<QString> texts;
        for (int i = 1; i <= 20; ++i) texts << Msg("MS_Pro_" + std::to_string(i));
        ASSERT_EQ(texts.size(), 20);
        ASSERT_FALSE(texts.contains(QString()));
    }

    // Writes the given bytes to a file of that name in the test folder and returns its path.
    std::filesystem::path file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const auto path = test::TempDir() / name;
        test::WriteFile(path, bytes);
        return path;
    }
};

// Kilobytes are bytes / 1024 rounded half to even, and only a zero size shows 0KB: 100 bytes is
// 0.098 KB, shown as 1. Traced: 1535 is 1.499 so 1, 1536 is 1.5 so 2, 2560 is 2.5 so 2, and 3584
// is 3.5 so 4. The last case, 5,368,709,120 bytes, lies past the 32-bit range and divides exactly
// to 5,242,880.
TEST(SizeText, KilobytesRoundHalfToEvenAndBothCountsCarryTheLocalesSeparators) {
    struct Case {
        int64_t bytes;
        const char* us;
        const char* de;
    } const cases[] = {
        {0, "0KB (0Byte)", "0KB (0Byte)"},
        {1, "1KB (1Byte)", "1KB (1Byte)"},
        {100, "1KB (100Byte)", "1KB (100Byte)"},  // rounds to 0, shown as 1
        {1535, "1KB (1,535Byte)", "1KB (1.535Byte)"},
        {1536, "2KB (1,536Byte)", "2KB (1.536Byte)"},  // 1.5: up to the even 2
        {2560, "2KB (2,560Byte)", "2KB (2.560Byte)"},  // 2.5: down to the even 2
        {3584, "4KB (3,584Byte)", "4KB (3.584Byte)"},
        {int64_t{5} << 30, "5,242,880KB (5,368,709,120Byte)", "5.242.880KB (5.368.709.120Byte)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Both counts take the locale's group separator: a comma in the US and a full stop in
        // Germany.
        EXPECT_EQ(SizeText(c.bytes, kUs), QString::fromUtf8(c.us));
        EXPECT_EQ(SizeText(c.bytes, kDe), QString::fromUtf8(c.de));
    }
}

// The short date comes first, in the locale's order. A time of exactly 00:00:00.000 drops the
// clock part, while one millisecond later brings it back, with the milliseconds not shown.
TEST(TimeText, ShortDateAndLongTimeWithoutZoneTheDateAloneAtMidnight) {
    const QDate day(2024, 3, 5);
    struct Case {
        const QLocale& locale;
        QTime time;
        const char* expected;
    } const cases[] = {
        {kUs, QTime(14, 7, 9), "3/5/24 2:07:09 PM"},
        {kDe, QTime(14, 7, 9), "05.03.24 14:07:09"},
        {kUs, QTime(0, 0), "3/5/24"},
        {kDe, QTime(0, 0), "05.03.24"},
        {kDe, QTime(0, 0, 0, 1), "05.03.24 00:00:00"},  // not exactly midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(TimeText(QDateTime(day, c.time), c.locale), QString::fromUtf8(c.expected));
    }
    // A time the file system does not keep (a birth time, say) shows nothing.
    EXPECT_EQ(TimeText(QDateTime(), kUs), QString());
}

// The locale's long time format loses its zone field together with the blank and brackets around
// it. This holds whether the zone stands after the clock, as in Spanish, or before it, as in
// Chinese, and it leaves no stray space or parenthesis while keeping the hour style as it was.
TEST(TimeText, TheZoneFieldGoesWithItsBlankAndBrackets) {
    struct Case {
        QLocale locale;
        const char* expected;
    } const cases[] = {
        {QLocale(QLocale::Spanish, QLocale::Spain), "H:mm:ss"},     // "H:mm:ss (t)"
        {QLocale(QLocale::Chinese, QLocale::China), "HH:mm:ss"},    // "t HH:mm:ss"
        {kDe, "HH:mm:ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(TimeFormatWithoutZone(c.locale), QString::fromUtf8(c.expected));
    }
}

// A 1536-byte text file has only the general group's seven lines. Its size rounds to 2KB, and its
// access time, set to midnight, shows as a date alone.
TEST_F(PropertyLinesTest, GeneralGroupOfAFileOfUnknownKindInEachLocale) {
    const auto path = file("notes.txt", std::vector<uint8_t>(1536, 'a'));
    // Set before each look: reading the file moves its access time on.
    const auto setTimes = [&] {
        QFile handle(qpath(path));
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        const QDateTime modified(QDate(2024, 3, 5), QTime(14, 7, 9)), accessed(QDate(2024, 3, 6), QTime(0, 0));
        ASSERT_TRUE(handle.setFileTime(modified, QFileDevice::FileModificationTime));
        ASSERT_TRUE(handle.setFileTime(accessed, QFileDevice::FileAccessTime));
    };
    // The birth time is read once and handed to TimeText as it is, so the test holds whether or
    // not the file system keeps one; an invalid time gives an empty value.
    const QDateTime born = QFileInfo(qpath(path)).birthTime();
    struct Case {
        const QLocale& locale;
        const char *size, *accessed, *modified;
    } const cases[] = {
        {kUs, "2KB (1,536Byte)", "3/6/24", "3/5/24 2:07:09 PM"},
        {kDe, "2KB (1.536Byte)", "06.03.24", "05.03.24 14:07:09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Heading, name, type, size, then the created, accessed and modified times in that order;
        // the type text comes from FileTypeName, so the platform's wording does not matter.
        const QStringList expected = {HeadingLine(Msg("MS_Pro_1")),
                                      line("MS_Pro_2", QStringLiteral("notes.txt")),
                                      line("MS_Pro_3", FileTypeName(qpath(path))),
                                      line("MS_Pro_4", QString::fromUtf8(c.size)),
                                      line("MS_Pro_5", TimeText(born, c.locale)),
                                      line("MS_Pro_6", QString::fromUtf8(c.accessed)),
                                      line("MS_Pro_7", QString::fromUtf8(c.modified))};
        // Runs after the expected list is built and just before the call, so the access time that
        // PropertyLines sees is the one set here.
        setTimes();
        EXPECT_EQ(PropertyLines(qpath(path), 0, c.locale), expected);
    }
}

TEST_F(PropertyLinesTest, FileThatCannotBeOpenedHasNoSizeOrTimeLines) {
    // A name with no file behind it and a folder both give only the general group's first three
    // lines; the name line still shows the last path component.
    for (const auto& path : {test::TempDir() / "gone.gif", test::TempDir()}) {
        SCOPED_TRACE(path.string());
        const QStringList expected = {HeadingLine(Msg("MS_Pro_1")),
                                      line("MS_Pro_2", QFileInfo(qpath(path)).fileName()),
                                      line("MS_Pro_3", FileTypeName(qpath(path)))};
        EXPECT_EQ(PropertyLines(qpath(path), 0, kUs), expected);
    }
}

TEST_F(PropertyLinesTest, FiveGibibyteFileShowsItsWholeSize) {
    const auto path = test::TempDir() / "huge.dat";
    { std::ofstream(path).put('x'); }
    // The file is written as one byte and then grown, so showing 5,368,709,120 bytes needs the
    // size read as a 64-bit count.
    std::filesystem::resize_file(path, int64_t{5} << 30);  // sparse: no disk is used
    const QStringList lines = PropertyLines(qpath(path), 0, kUs);
    ASSERT_EQ(lines.size(), 7);  // zeros are no picture
    // Index 3 is the size line, after heading, name and type.
    EXPECT_EQ(lines[3], line("MS_Pro_4", QStringLiteral("5,242,880KB (5,368,709,120Byte)")));
    std::filesystem::remove(path);
}

TEST_F(PropertyLinesTest, TypeNameAndIconComeFromTheNameAlone) {
    // These paths lie under a folder that does not exist, so the type name and icon can come only
    // from the extension.
    const QString gif = FileTypeName(QStringLiteral("/nowhere/a.gif"));
    EXPECT_TRUE(gif.contains(QStringLiteral("GIF"))) << gif.toStdString();
    EXPECT_NE(FileTypeName(QStringLiteral("/nowhere/a.png")), gif);
    // An unknown extension still gets a non-empty type name, and an icon comes back even with no
    // extension at all.
    EXPECT_FALSE(FileTypeName(QStringLiteral("/nowhere/a.zzqq")).isEmpty());
    for (const char* name : {"/nowhere/a.gif", "/nowhere/a.zzqq", "/nowhere/noextension"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FileTypeIcon(QString::fromUtf8(name)).pixmap(32, 32).isNull());
    }
}

// Everything after the general group, for real files of each family.
TEST_F(PropertyLinesTest, ImageAndDescriptionGroupsOfEachFamily) {
    // Two 30 x 20 frames with delays of 3 and 7 hundredths of a second, expected as 30 and 70
    // msec.
    const auto gif = test::TempDir() / "two.gif";
    dialogtest::WriteGif(gif, 30, 20, {3, 7});

    const auto png = qpath(test::TempDir() / "one.png");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // 3780 dots per metre is 96.01 dpi and 7559 is 191.9986, so the expected 192 holds only if the
    // dialog rounds to nearest rather than truncating.
    picture.setDotsPerMeterX(3780);  // 96 dpi
    picture.setDotsPerMeterY(7559);  // 192 dpi
    ASSERT_TRUE(picture.save(png, "PNG"));

    // The pages differ in size and text. The artist fills the first description field, the title
    // the second and the subject the sixth, and the three between stay empty. For the GIF, these
    // pages and the videos, the expected lines show 300 DPI.
    const auto tiff = file("pages.tif", dialogtest::MakeTiff({
                                            {16, 8, "Ada", u"Titel Grüße", u"主题"},
                                            {12, 6, "Bob", u"Zweite Seite", u"第二"},
                                        }));
    const auto jpeg = test::TempDir() / "exif.jpg";
    std::filesystem::copy_file(std::filesystem::path(LOOPSMITH_TEST_DATA) / "jpeg/exif_exiftool.jpg", jpeg,
                               std::filesystem::copy_options::overwrite_existing);
    const QStringList jpegTexts = {QStringLiteral("Zoë Ångström"),     QStringLiteral("Über den Wolken — 雲"),
                                   QStringLiteral("naïve café, 1 € = 100 ¢"), QStringLiteral("Åsa Öberg"),
                                   QStringLiteral("snow; Schnee; 雪"), QStringLiteral("Ελληνικά & кириллица")};

    struct Case {
        const char* name;
        std::filesystem::path path;
        int frame;
        QStringList tail;
    } const cases[] = {
        {"GifFirstFrame", gif, 0, imageGroup(30, 20, 300, 300, 2, 0, 30) + descriptionGroup()},
        {"GifSecondFrame", gif, 1, imageGroup(30, 20, 300, 300, 2, 1, 70) + descriptionGroup()},
        {"Png", png.toStdString(), 0, imageGroup(40, 30, 96, 192, 1, 0, std::nullopt) + descriptionGroup()},
        {"TiffSecondPage", tiff, 1,
         imageGroup(12, 6, 300, 300, 2, 1, std::nullopt) +
             descriptionGroup({"Bob", "Zweite Seite", "", "", "", QStringLiteral("第二")})},
        {"TiffFirstPage", tiff, 0,
         imageGroup(16, 8, 300, 300, 2, 0, std::nullopt) +
             descriptionGroup({"Ada", QStringLiteral("Titel Grüße"), "", "", "", QStringLiteral("主题")})},
        {"JpegWithExif", jpeg, 0, imageGroup(21, 13, 200, 100, 1, 0, std::nullopt) + descriptionGroup(jpegTexts)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = PropertyLines(qpath(c.path), c.frame, kUs);
        // Only the lines after the general group's seven are compared, because those seven hold
        // times and type names that vary with the machine; the size check guards the slice.
        ASSERT_GE(lines.size(), 7);
        EXPECT_EQ(lines.mid(7), c.tail);
    }
}

// A video shows its picture size, its frame count and its delay per frame.
TEST_F(PropertyLinesTest, VideosShowSizeFramesAndDelay) {
    struct Case {
        const char* clip;
        int frame;
    } const cases[] = {{"raw_bgr24.avi", 3}, {"mpeg4.mp4", 0}, {"ffv1_odd.mkv", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        // The clip's path must exist before its recipe, which gives the expected size and frame
        // count, is looked up and dereferenced.
        const std::filesystem::path path = videotest::Clip(c.clip);
        ASSERT_FALSE(path.empty());
        const videotest::ClipRecipe& recipe = *videotest::FindClip(c.clip);
        // Frames 3 and 5 are asked for in two of the clips, so the index line must show the
        // requested frame and not just 0.
        const QStringList lines = PropertyLines(qpath(path), c.frame, kUs);
        ASSERT_GE(lines.size(), 7);
        // 25 frames a second: 40 ms each.
        EXPECT_EQ(lines.mid(7), imageGroup(recipe.width, recipe.height, 300, 300, recipe.frames, c.frame, 40) +
                                    descriptionGroup());
    }
}

}  // namespace
}  // namespace loopsmith
