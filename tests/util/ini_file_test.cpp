/*
 * Tests TIniFile against profile-style rules: reads that trim, ignore case, take the first match
 * and skip comments; writes that change one line or add one and keep every other byte; refusal of
 * what one line cannot hold; and errors that carry the path and the system's reason. Every test
 * works in its own folder under the temp dir, named after the running test, and files are put and
 * got as raw bytes so line endings and byte order marks are compared exactly. The later tests use
 * a real file-size limit, a symlink, and files larger than kIniFileMax to reach the failure paths.
 */
#include "util/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/test_support.h"
#include "support/write_failure.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    // Within one test every call gives the same path, so each case of a table overwrites the
    // previous case's file.
    fs::path file(const std::string& name = "options.ini") {
        fs::path dir = test::TempDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
        return dir / name;
    }
    static void put(const fs::path& path, const std::string& bytes) {
        // Binary and truncating, so the bytes land unchanged and nothing of a longer earlier case
        // is left behind.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads every byte as is; a missing file yields an empty string because the stream never
        // opens.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Each case is read through a fresh TIniFile, and "default" as the fallback tells a missing entry
// apart from an empty value. In "only the first section of a name", y lives in the later [a]
// section, which is ignored, so the default comes back.
TEST_F(IniFileTest, ReadsByTheProfileRules) {
    struct Case {
        const char* name;
        std::string content;
        const char* section;
        const char* key;
        std::string expected;
    } kCases[] = {
        {"plain", "[OPTION]\nWidth=300\n", "OPTION", "Width", "300"},
        {"names ignore case", "[option]\nWIDTH=300", "OPTION", "width", "300"},
        {"blanks trimmed", "  [ OPTION ]  \n \t Width  =  300 x  \n", "OPTION", " Width ", "300 x"},
        {"first key wins", "[A]\nx=1\nx=2\n", "A", "x", "1"},
        {"only the first section of a name", "[A]\nx=1\n[B]\ny=0\n[a]\nx=2\ny=3\n", "A", "y", "default"},
        {"other section's key", "[A]\n[B]\nx=1\n", "A", "x", "default"},
        {"entry before any section", "x=1\n[A]\n", "A", "x", "default"},
        {"missing section", "[A]\nx=1\n", "B", "x", "default"},
        {"CRLF", "[A]\r\nx=1\r\ny=2\r\n", "A", "y", "2"},
        {"lone CR", "[A]\rx=1\ry=2", "A", "y", "2"},
        {"byte order mark", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "1"},
        {"further = belong to the value", "[A]\nx = a=b \n", "A", "x", "a=b"},
        {"empty value is no default", "[A]\nx=\n", "A", "x", ""},
        {"comment", "[A]\n;x=1\nx=2\n", "A", "x", "2"},
        {"line without = is no entry", "[A]\nx\nx=5\n", "A", "x", "5"},
        {"text after the bracket", "[A] old\nx=1\n", "A", "x", "1"},
        {"double quotes dropped", "[A]\nx=\"  hi  \"\n", "A", "x", "  hi  "},
        {"single quotes dropped", "[A]\nx='a'\n", "A", "x", "a"},
        {"unmatched quotes kept", "[A]\nx='a\"\n", "A", "x", "'a\""},
        {"UTF-8", "[A]\nx=Größe 循环\n", "A", "x", "Größe 循环"},
        {"NUL bytes are text", std::string("[A]\nx=a\0b\n", 10), "A", "x", std::string("a\0b", 3)},
    };
    // One file path is reused for every case, and the object is built anew each time so nothing
    // from the previous case can carry over.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::path path = file();
        put(path, c.content);
        EXPECT_EQ(TIniFile(path).ReadString(c.section, c.key, "default"), c.expected);
    }
}

// ParseIniInteger takes decimal with a single sign and 0x hex up to 32 bits, read as a signed int,
// so 0xFFFFFFFF gives -1; it refuses negative hex, trailing text, blanks inside, and anything
// beyond the int range such as 2147483648.
TEST_F(IniFileTest, IntegersAsSettingsReadThem) {
    struct Case {
        const char* text;
        std::optional<int> expected;
    } kCases[] = {
        {"200", 200}, {"-3", -3}, {"+7", 7}, {"0x20", 32}, {"0X1f", 31}, {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"0", 0},
        {"0x", std::nullopt}, {"0x100000000", std::nullopt}, {"0xg", std::nullopt}, {"-0x10", std::nullopt},
        {"abc", std::nullopt}, {"12abc", std::nullopt}, {"1.5", std::nullopt}, {"2147483648", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"+-5", std::nullopt}, {"5 0", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIniInteger(c.text), c.expected);
    }
    fs::path path = file();
    // Width is " 0x20 ", which is trimmed and then read as hex, giving 32; Height's "abc" is no
    // number, so its default 100 comes back.
    put(path, "[OPTION]\nWidth= 0x20 \nHeight=abc\nType=-3\nAlpha=2\nOff=0\nBad=yes\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("OPTION", "Width", 200), 32);
    EXPECT_EQ(ini.ReadInteger("OPTION", "Height", 100), 100);
    EXPECT_EQ(ini.ReadInteger("OPTION", "Type", 0), -3);
    EXPECT_EQ(ini.ReadInteger("OPTION", "Missing", 9), 9);
    // Alpha=2 counts as true, so any nonzero number reads true, not just 1.
    EXPECT_TRUE(ini.ReadBool("OPTION", "Alpha", false));
    EXPECT_FALSE(ini.ReadBool("OPTION", "Off", true));
    // "yes" is no integer, and the test passes true as the default and expects true back.
    EXPECT_TRUE(ini.ReadBool("OPTION", "Bad", true));
}

TEST_F(IniFileTest, MissingOrUnusableFilesGiveDefaults) {
    fs::path dir = file().parent_path();
    EXPECT_EQ(TIniFile(dir / "none.ini").ReadString("A", "x", "d"), "d");
    // A folder in place of a file reads like a missing file.
    EXPECT_EQ(TIniFile(dir).ReadInteger("A", "x", 7), 7);  // a folder
    EXPECT_TRUE(TIniFile(dir / "none.ini").ReadSection("A").empty());
    // Reading never creates the file it looks for.
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

// The profile functions read into 2048 characters: 2047 bytes come back, and
// a cut never leaves half a UTF-8 sequence.
TEST_F(IniFileTest, LongValuesAreCut) {
    fs::path path = file();
    std::string nearLimit = std::string(2046, 'b') + "é";  // é straddles byte 2047
    // x is 100000 bytes, well past the cut; z is exactly 2047 bytes and must come back whole.
    put(path, "[A]\nx=" + std::string(100000, 'a') + "\ny=" + nearLimit + "\nz=" + std::string(2047, 'c') + "\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", "x", ""), std::string(2047, 'a'));
    // é is two bytes sitting at offsets 2046 and 2047, so a 2047-byte cut would keep half of it;
    // the whole character goes and 2046 bytes remain.
    EXPECT_EQ(ini.ReadString("A", "y", ""), std::string(2046, 'b'));
    EXPECT_EQ(ini.ReadString("A", "z", ""), std::string(2047, 'c'));
    std::vector<TIniEntry> entries = ini.ReadSection("A");
    ASSERT_EQ(entries.size(), 3u);
    // ReadSection applies the same cut to each value.
    EXPECT_EQ(entries[0].value.size(), 2047u);
}

// "FRMPRO" matches the first [FrmPro] only, so Late under the later [frmpro] is not listed.
// Other's q, the comment, the bare line and the blank line give no entry. Unlike ReadString, both
// Caption lines are listed, and quotes stay on the value.
TEST_F(IniFileTest, ReadSectionListsEntriesInFileOrder) {
    fs::path path = file();
    put(path,
        "[Other]\nq=0\n[FrmPro]\r\n  Caption = Properties \r\n; note\r\nbare line\r\n"
        "LabelWait.Caption=a=b\r\n\r\nItems='x||y'\r\nCaption=again\r\n[frmpro]\r\nLate=1\r\n");
    std::vector<TIniEntry> entries = TIniFile(path).ReadSection("FRMPRO");
    // The four entries are Caption, LabelWait.Caption, Items and the second Caption.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].key, "Caption");
    EXPECT_EQ(entries[0].value, "Properties");
    EXPECT_EQ(entries[1].key, "LabelWait.Caption");
    EXPECT_EQ(entries[1].value, "a=b");
    EXPECT_EQ(entries[2].value, "'x||y'");
    EXPECT_EQ(entries[3].value, "again");
    EXPECT_TRUE(TIniFile(path).ReadSection("Missing").empty());
}

// Writing changes one line (or adds one) and keeps every other byte.
TEST_F(IniFileTest, WritesInPlaceOrAppends) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file yet
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } kCases[] = {
        {"value replaced, spacing and neighbours kept",
         "; made by hand\r\n[OPTION]\r\nWidth = 100  \r\nHeight=5\r\n\r\n[LANGUAGE]\r\nDefault=1\r\n", "OPTION", "width", "300",
         "; made by hand\r\n[OPTION]\r\nWidth = 300\r\nHeight=5\r\n\r\n[LANGUAGE]\r\nDefault=1\r\n"},
        {"only the first duplicate", "[A]\nx=1\nx=2\n", "a", "X", "3", "[A]\nx=3\nx=2\n"},
        {"empty value replaced", "[A]\nx=\ny=1\n", "A", "x", "7", "[A]\nx=7\ny=1\n"},
        {"key added after the section's last line", "[OPTION]\nWidth=1\n; end\n\n[LANGUAGE]\nDefault=1\n", "OPTION", "Alpha", "1",
         "[OPTION]\nWidth=1\n; end\nAlpha=1\n\n[LANGUAGE]\nDefault=1\n"},
        {"key added to an empty section", "[A]\n[B]\nx=1\n", "A", "y", "2", "[A]\ny=2\n[B]\nx=1\n"},
        {"key added at an end without line break", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"section appended", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n\n[B]\ny=2\n"},
        {"section appended after a blank line", "[A]\nx=1\n\n", "B", "y", "2", "[A]\nx=1\n\n[B]\ny=2\n"},
        {"CRLF file without final break", "[A]\r\nx=1", "B", "y", "2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "2", "\xEF\xBB\xBF[A]\nx=2\n"},
        {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"missing file created", std::nullopt, "OPTION", "CurPath", "", "[OPTION]\nCurPath=\n"},
    };
    // Cases show that a replaced line keeps the text before its value but loses trailing blanks,
    // that a new key goes after the section's last non-blank line, that new lines follow the
    // file's own break style, and that an appended section gets a blank line before it unless the
    // file already ends with one.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::path path = file();
        // Removed first, so the "missing file created" case really starts without a file.
        fs::remove(path);
        if (c.before) put(path, *c.before);
        EXPECT_TRUE(TIniFile(path).WriteString(c.section, c.key, c.value));
        EXPECT_EQ(get(path), c.after);
        // A round trip through a new reader shows the written bytes parse back to the same value.
        EXPECT_EQ(TIniFile(path).ReadString(c.section, c.key, "?"), c.value);
    }
}

// One object takes several writes, so each write must see the ones before it.
TEST_F(IniFileTest, OptionsWrittenToANewFileKeepTheirOrder) {
    fs::path path = file();
    TIniFile ini(path);
    EXPECT_TRUE(ini.WriteString("OPTION", "CurPath", "/home/u/Pictures/"));
    EXPECT_TRUE(ini.WriteInteger("OPTION", "Width", 200));
    EXPECT_TRUE(ini.WriteInteger("OPTION", "Type", -1));
    EXPECT_TRUE(ini.WriteBool("OPTION", "Alpha", true));
    EXPECT_TRUE(ini.WriteInteger("LANGUAGE", "Default", 3));
    // Width is replaced in place, not moved, so the order stays CurPath, Width, Type, Alpha;
    // WriteBool stored true as 1.
    EXPECT_TRUE(ini.WriteInteger("OPTION", "Width", 640));
    EXPECT_EQ(get(path), "[OPTION]\nCurPath=/home/u/Pictures/\nWidth=640\nType=-1\nAlpha=1\n\n[LANGUAGE]\nDefault=3\n");
    EXPECT_EQ(ini.ReadInteger("OPTION", "Type", 0), -1);
    // No file under this name is left behind after the writes.
    EXPECT_FALSE(fs::exists(path.string() + ".new~"));
}

// What one line cannot hold is refused, and nothing is written.
TEST_F(IniFileTest, RefusesWhatOneLineCannotHold) {
    // Refused: a value holding CR or LF, a key holding '=', an empty or blank key, a key starting
    // with ';' or '[', and a section that is empty or holds ']' or a line break.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } kCases[] = {
        {"A", "x", "two\nlines"}, {"A", "x", "cr\r"}, {"A", "k=v", "1"}, {"A", "", "1"}, {"A", " ", "1"},
        {"A", ";x", "1"}, {"A", "[B]x", "1"}, {"A]", "x", "1"}, {"", "x", "1"}, {"A\nB", "x", "1"},
    };
    fs::path path = file();
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        EXPECT_FALSE(TIniFile(path).WriteString(c.section, c.key, c.value));
        // The file never existed, so a refused write must not even create an empty one.
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(IniFileTest, FailedWritesThrowWithThePath) {
    fs::path dir = file().parent_path();
    // One path sits in a missing folder and the other is the folder itself; both must name the
    // given path in the error.
    for (const fs::path& path : {dir / "no-such-folder" / "Options.ini", dir}) {
        SCOPED_TRACE(path.string());
        try {
            TIniFile(path).WriteInteger("OPTION", "Width", 1);
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.path(), path);
        }
    }
}

// Every value goes in one rewrite, so a write the disk cannot take leaves
// the whole old file, and the reason is the system's.
TEST_F(IniFileTest, AFailedRewriteKeepsTheOldFileWithTheReason) {
    const fs::path path = file();
    const std::string old = "[OPTION]\nWidth=1\n";
    put(path, old);
    const std::vector<TIniValue> values = {{"OPTION", "Width", "2"}, {"OPTION", "Pad", std::string(4000, 'p')}};
    {
        // Only 1000 bytes may be written per file, and the new content is over 4000, so the
        // rewrite hits EFBIG.
        test::TFileSizeLimit limit(1000);
        try {
            TIniFile(path).WriteStrings(values);
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.path(), path);
            EXPECT_EQ(e.reason(), "File too large");
        }
    }
    // The file still holds exactly its old bytes.
    EXPECT_EQ(get(path), old);
    // The folder holds only the ini file, so nothing written along the way was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    // With the limit gone at the end of the scope, the same values write, both in one rewrite:
    // Width replaced and Pad appended.
    EXPECT_TRUE(TIniFile(path).WriteStrings(values));
    EXPECT_EQ(get(path), "[OPTION]\nWidth=2\nPad=" + std::string(4000, 'p') + "\n");
}

// Writing through a link changes the file it points at; the link stays.
TEST_F(IniFileTest, WritesThroughALink) {
    fs::path real = file("real.ini");
    fs::path link = file("link.ini");
    put(real, "[A]\nx=1\n");
    // The link holds a relative target, which resolves from the link's own folder.
    fs::create_symlink(real.filename(), link);
    EXPECT_TRUE(TIniFile(link).WriteString("A", "x", "2"));
    // The link is still a link and was not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(get(real), "[A]\nx=2\n");
}

// Oversized files, endless lines and odd bytes: reads stay quick and give
// defaults or what is there; a file too big to rewrite is left alone.
TEST_F(IniFileTest, HostileFilesDoNoHarm) {
    auto start = std::chrono::steady_clock::now();
    fs::path huge = file("huge.ini");
    // The file is kIniFileMax + 8 bytes, the 8 being "[A]\nx=1\n", so it is over the maximum: x is
    // not read even though it sits at the start.
    put(huge, "[A]\nx=1\n" + std::string(kIniFileMax, 'z'));
    EXPECT_EQ(TIniFile(huge).ReadString("A", "x", "d"), "d");
    EXPECT_THROW(TIniFile(huge).WriteString("A", "x", "2"), EFileError);
    // The refused write left the size unchanged.
    EXPECT_EQ(fs::file_size(huge), kIniFileMax + 8);

    fs::path endless = file("endless.ini");
    // A 3 MiB line of '[' never closes a section, so x after it still belongs to [A].
    put(endless, "[A]\n" + std::string(3 << 20, '[') + "\r\r\r\n\n" + std::string(1 << 20, '=') + "\nx=1");
    EXPECT_EQ(TIniFile(endless).ReadString("A", "x", "d"), "1");
    EXPECT_EQ(TIniFile(endless).ReadSection("A").size(), 2u);

    fs::path many = file("many.ini");
    std::string lines = "[A]\n";
    // 400000 lines of four bytes each make about 1.6 MB of section text.
    for (int i = 0; i < 400000; ++i) lines += "k=v\n";
    put(many, lines);
    std::vector<TIniEntry> entries = TIniFile(many).ReadSection("A");
    EXPECT_GT(entries.size(), 1000u);
    // Each entry holds four bytes of section text, so the entries listed must fit within
    // kIniSectionTextMax: more than 1000, but not all of them.
    EXPECT_LE(entries.size() * 4, kIniSectionTextMax);
    // The whole test, huge files included, must finish within 10 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace loopsmith
