/*
 * Checks the format registry that maps file kinds, extensions and read or write routines to
 * entries. The built-in list comes back in a fixed order, and the lookups by extension, by kind
 * and by file name all walk that list in order. The first match wins, so a built-in entry beats a
 * registered one that shares its extension. Registered entries go after the built-ins and are
 * removed one at a time by kind. Other threads may keep looking formats up while entries are being
 * registered or removed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io_params.h"
#include "formats/format_registry.h"

namespace loopsmith {
namespace {

TEST(FileFormats, BuiltInEntriesInLookupOrder) {
    // Lookups return the first match, so this order decides which entry answers for a shared
    // extension.
    const std::vector<TFileKind> expected = {fkTIFF, fkGIF, fkJPEG, fkPCX, fkBMP, fkBMPRAW, fkICO, fkCUR,
                                             fkPNG,  fkDICOM, fkWMF, fkEMF, fkTGA, fkPXM, fkWBMP, fkJP2,
                                             fkJ2K,  fkPS,  fkPDF, fkDCX, fkRAW, fkPSD, fkHDP, fkAVI};
    std::vector<TFileKind> kinds;
    std::string writable;
    for (const TFileFormatInfo& info : FileFormats()) {
        kinds.push_back(info.Kind);
        EXPECT_TRUE(info.Internal) << info.Description;
        EXPECT_FALSE(info.TestProc) << info.Description;
        // Only the PostScript and PDF entries lack a read routine, so files of those kinds can be
        // written but not opened.
        EXPECT_EQ(info.ReadProc, info.Kind != fkPS && info.Kind != fkPDF) << info.Description;
        writable += info.WriteProc ? 'w' : '-';
    }
    EXPECT_EQ(kinds, expected);
    // Each character pairs with the kind at the same place in expected. For example, the eighth is
    // fkCUR, which has no write routine, while fkPS and fkPDF at the 18th and 19th places are
    // written only.
    EXPECT_EQ(writable, "wwwwwww-w---wwwwwwww-ww-");
}

TEST(FindFormatByExtension, IgnoresCaseAndOneLeadingDot) {
    // The cases show that only one leading dot is dropped ("..jpg" fails), that the match is on a
    // whole extension ("jp" and "jpgx" fail), and that the query is never split at ';'.
    struct Case {
        const char* extension;
        TFileKind expected;  // fkUnknown: no entry
    } cases[] = {
        {"jpg", fkJPEG},  {".JPG", fkJPEG},  {"Jpe", fkJPEG},    {"jif", fkJPEG},  {"tiff", fkTIFF},
        {"XIF", fkTIFF},  {"v2", fkDICOM},   {".dicom", fkDICOM}, {"sr2", fkRAW},  {"pix", fkTGA},
        {"..jpg", fkUnknown}, {"jp", fkUnknown}, {"jpgx", fkUnknown}, {"tif;tiff", fkUnknown},
        {"hdp", fkHDP}, {".WDP", fkHDP}, {"jxr", fkUnknown}, {"", fkUnknown}, {".", fkUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const TFileFormatInfo* info = FindFormatByExtension(c.extension);
        EXPECT_EQ(info ? info->Kind : fkUnknown, c.expected);
    }
}

TEST(FindFormatByKind, FindsBuiltIns) {
    ASSERT_NE(FindFormatByKind(fkBMPRAW), nullptr);
    EXPECT_EQ(FindFormatByKind(fkBMPRAW)->Description, "Raw Bitmap");
    ASSERT_NE(FindFormatByKind(fkHDP), nullptr);
    EXPECT_EQ(FindFormatByKind(fkHDP)->Description, "Microsoft HD Photo");
    // A code that no entry carries gives nullptr rather than a default entry.
    EXPECT_EQ(FindFormatByKind(22), nullptr);
}

std::vector<std::string> allExtensions(TFileKind kind) {
    std::vector<std::string> out;
    // An index past the last extension gives an empty string, and that is what ends the loop.
    for (int n = 0; !FormatExtension(kind, n).empty(); ++n) out.push_back(FormatExtension(kind, n));
    return out;
}

TEST(FormatExtension, EnumeratesUntilEmpty) {
    EXPECT_EQ(allExtensions(fkTIFF), (std::vector<std::string>{"TIF", "TIFF", "FAX", "G3N", "G3F", "XIF"}));
    EXPECT_EQ(allExtensions(fkRAW).size(), 13u);
    EXPECT_EQ(allExtensions(fkRAW).back(), "SR2");
    // Raw bitmaps list no extension, so no file name ever selects them.
    EXPECT_TRUE(allExtensions(fkBMPRAW).empty());
    EXPECT_EQ(allExtensions(fkHDP), (std::vector<std::string>{"WDP", "HDP"}));
    // A negative index is treated like one past the end.
    EXPECT_EQ(FormatExtension(fkGIF, -1), "");
}

// Only the last extension of the final path component counts, so "dir.png/noext" and "i.tar.gz"
// fail. A known extension whose entry has no read routine (ps, eps, pdf) also fails.
TEST(HasReaderForExtension, NeedsAnEntryWithAReadRoutine) {
    struct Case {
        const char* fileName;
        bool expected;
    } cases[] = {
        {"a.ps", false},           {"b.EPS", false},         {"c.pdf", false},       {"d.jpg", true},
        {"/x/y/photo.Jpeg", true}, {"e.CUR", true},          {"f.wbmp", true},       {"g.nef", true},
        {"noext", false},          {"dir.png/noext", false}, {"h.xyz", false},       {"i.tar.gz", false},
        {"trailing.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(HasReaderForExtension(c.fileName), c.expected);
    }
}

// Only ReadProc is set among the routines, which is enough for HasReaderForExtension to accept the
// entry's extensions.
TFileFormatInfo entry(TFileKind kind, const char* description, const char* extensions) {
    TFileFormatInfo info;
    info.Kind = kind;
    info.Description = description;
    info.Extensions = extensions;
    info.ReadProc = true;
    return info;
}

TEST(RegisterFileFormat, AppendsAfterTheBuiltIns) {
    const size_t before = FileFormats().size();
    RegisterFileFormat(entry(100, "Second PNG", "PNG;LSX"));
    EXPECT_EQ(FileFormats().back().Description, "Second PNG");
    // The built-in entry comes first for a shared extension.
    EXPECT_EQ(FindFormatByExtension("png")->Kind, fkPNG);
    EXPECT_EQ(FindFormatByExtension(".lsx")->Kind, 100);
    // The Extensions field is split at ';' in order, so index 1 is the second token.
    EXPECT_EQ(FormatExtension(100, 1), "LSX");
    EXPECT_TRUE(HasReaderForExtension("clip.lsx"));
    // Each test removes what it registered, so the sizes the other tests compare against still
    // hold.
    UnregisterFileFormat(100);
    EXPECT_EQ(FileFormats().size(), before);
    EXPECT_EQ(FindFormatByExtension("lsx"), nullptr);
}

TEST(UnregisterFileFormat, RemovesOnlyTheFirstEntryOfTheKind) {
    const size_t before = FileFormats().size();
    RegisterFileFormat(entry(101, "first", "LSA"));
    RegisterFileFormat(entry(101, "second", "LSB"));
    const TFileFormatInfo* first = FindFormatByKind(101);
    // Looking up by extension reaches the second entry, because a lookup by kind would return the
    // first.
    const TFileFormatInfo* second = FindFormatByExtension("lsb");
    UnregisterFileFormat(101);
    ASSERT_NE(FindFormatByKind(101), nullptr);
    EXPECT_EQ(FindFormatByKind(101), second);  // survivors keep their address
    // A load that found the removed entry may still be reading with it.
    EXPECT_EQ(first->Description, "first");
    UnregisterFileFormat(101);
    EXPECT_EQ(FindFormatByKind(101), nullptr);
    // Removing a kind that has no entry leaves the list unchanged.
    UnregisterFileFormat(101);
    EXPECT_EQ(FileFormats().size(), before);
}

// Loads on other threads keep looking formats up while one is registered
// and removed; the built-in answers never waver and nothing is torn.
TEST(RegisterFileFormat, WhileOtherThreadsLookUp) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    auto lookUp = [&] {
        while (!stop.load()) {
            const TFileFormatInfo* png = FindFormatByExtension("png");
            // The registered entry also claims PNG, yet the built-in entry must still answer
            // first.
            if (!png || png->Kind != fkPNG || !HasReaderForExtension("a.gif")) ++wrong;
            // While it is registered, a found entry must carry its full description and not a
            // partly written one.
            if (const TFileFormatInfo* extra = FindFormatByKind(102); extra && extra->Description != "extra") ++wrong;
            if (FormatExtension(fkTIFF, 1) != "TIFF") ++wrong;
        }
    };
    std::thread a(lookUp), b(lookUp);
    for (int i = 0; i < 300; ++i) {
        RegisterFileFormat(entry(102, "extra", "PNG;LSC"));
        (void)FileFormats();
        UnregisterFileFormat(102);
    }
    // The stop flag is set only after the last removal, so the readers see every change.
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(FindFormatByKind(102), nullptr);
}

TEST(FileKindName, NamesEveryCode) {
    struct Case {
        TFileKind kind;
        const char* name;
    } cases[] = {{fkUnknown, "fkUnknown"}, {fkGIF, "fkGIF"}, {fkBMPRAW, "fkBMPRAW"}, {fkPSD, "fkPSD"},
                 {fkDICOM, "fkDICOM"},     {fkHDP, "fkHDP"}, {22, "fkUnknown"},      {-1, "fkUnknown"}};
    // Any code with no name, whether negative or unused, is named "fkUnknown".
    for (const Case& c : cases) EXPECT_STREQ(FileKindName(c.kind), c.name);
}

}  // namespace
}  // namespace loopsmith
