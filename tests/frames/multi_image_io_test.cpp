/*
 * Tests TMultiImageIO as it fills an attached TThumbStrip from animated GIFs, from paged formats
 * (TIFF, icon, DCX, DICOM), from single pictures found through the format registry, and from video
 * backends, keeping one TIOParams record per strip entry. Before each test the fixture attaches
 * the loader to its strip and records every progress percentage and finish event, so tests check
 * the event sequence as well as the entries. Composed GIF entries are compared with TImageIO
 * loading the same frame alone. Paged and video paths run against test readers and frame sources
 * that count their calls and fail on demand.
 */
#include "frames/multi_image_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif/gif_builder.h"
#include "gif/lzw_decoder.h"
#include "formats/format_registry.h"
#include "frames/image_io.h"
#include "imaging/image_reader.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

using test::FrameRecipe;
using test::GifRecipe;

// Builds a frame at the given offset and size whose colour indices come from TestIndices for
// `bits` bits per pixel; different seeds give different patterns, so frames can be told apart.
FrameRecipe frame(int left, int top, int width, int height, int bits, uint32_t seed) {
    FrameRecipe f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.indices = test::TestIndices(width, height, bits, true, seed);
    return f;
}

// Gives one full-screen 8x6 frame per delay, all on a 2-bit global table. Seeds start at 1 so
// neighbouring frames differ and a decoding mix-up shows in the pixels; an empty delay list gives
// a recipe with no frames.
GifRecipe simpleAnimation(std::vector<int> delaysCs) {
    GifRecipe recipe;
    recipe.screenWidth = 8;
    recipe.screenHeight = 6;
    recipe.globalTable = test::TestTable(2);
    for (size_t i = 0; i < delaysCs.size(); ++i) {
        FrameRecipe f = frame(0, 0, 8, 6, 2, static_cast<uint32_t>(i + 1));
        f.delayCs = delaysCs[i];
        recipe.frames.push_back(f);
    }
    return recipe;
}

// Writes the bytes under the test temp folder and returns the path, so file-based loads see a real
// file with the chosen extension.
std::filesystem::path writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = test::TempDir() / name;
    test::WriteFile(path, bytes);
    return path;
}

// Compares size and layout, then RGB and alpha of every pixel; an ASSERT failure here ends only
// this helper, so the caller goes on and may report mismatches for other frames too.
void expectSameRaster(const TRaster& a, const TRaster& b) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.PixelLayout(), b.PixelLayout());
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            ASSERT_EQ(a.PixelRGB(x, y), b.PixelRGB(x, y)) << "at " << x << "," << y;
            ASSERT_EQ(a.Alpha(x, y), b.Alpha(x, y)) << "at " << x << "," << y;
        }
}

class LoaderTest : public testing::Test {
protected:
    void SetUp() override {
        // Attaching must come first: the loader's records follow the strip only while attached,
        // and addOldEntries and every load read EntryParams for indices the strip has just gained.
        io.AttachMView(&strip);
        // Each reported percentage is kept in order, so tests can compare the whole sequence, such
        // as 0, 33, 66, 100 for three frames.
        io.OnProgress = [this](void*, int percent) { progress.push_back(percent); };
        // Counts finish events; most tests expect exactly one per load, even when it aborts or
        // throws.
        io.OnFinishWork = [this] { ++finished; };
    }

    // Entries named "old 0", "old 1", ... with records carrying the same name.
    void addOldEntries(int count) {
        for (int i = 0; i < count; ++i) {
            // The appended entry's record exists at once, so its FileName can be set right away.
            const int32_t p = strip.AppendImage();
            strip.SetBottomText(p, "old " + std::to_string(i));
            io.EntryParams(p).FileName = "old " + std::to_string(i);
        }
    }

    // Lists each record's FileName in entry order, the view RecordsFollowTheStrip compares after
    // each strip change.
    std::vector<std::string> recordNames() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < io.EntryParamsCount(); ++i) names.push_back(io.EntryParams(i).FileName);
        return names;
    }

    TThumbStrip strip;
    TMultiImageIO io;
    std::vector<int> progress;
    int finished = 0;
};

TEST_F(LoaderTest, GifFramesGoInAtTheSelectedEntry) {
    // Four old entries with the selection on 2: the three frames must go in at 2, 3 and 4 and push
    // "old 2" and "old 3" to 5 and 6, giving 4 + 3 = 7 entries.
    addOldEntries(4);
    strip.SetSelectedIndex(2);
    GifRecipe recipe = simpleAnimation({10, 20, 30});
    recipe.comments = {"made here"};
    const auto path = writeTemp("three.gif", test::BuildGif(recipe));

    io.LoadFramesFromFile(path);

    ASSERT_EQ(strip.ImageCount(), 7);
    EXPECT_FALSE(io.Aborted);
    // The selected index is still 2, now on the first inserted frame.
    EXPECT_EQ(strip.SelectedIndex(), 2);
    EXPECT_EQ(strip.BottomText(5), "old 2");
    EXPECT_EQ(strip.BottomText(6), "old 3");
    // The record of "old 2" moved with its entry, so the records shift in step with the strip.
    EXPECT_EQ(io.EntryParams(5).FileName, "old 2");
    for (int n = 0; n < 3; ++n) {
        const TIOParams& params = io.EntryParams(2 + n);
        EXPECT_EQ(params.GifImageIndex, n);
        EXPECT_EQ(params.FileKind, fkGIF);
        EXPECT_EQ(params.FileName, path.string());
        EXPECT_EQ(params.GifImageCount, 3);
        // Each entry holds its file's comment once, however often it was read.
        EXPECT_EQ(params.GifComments, std::vector<std::string>{"made here"});
        // Delays in the file are centiseconds and the strip holds milliseconds: 10, 20 and 30
        // become 100, 200 and 300.
        EXPECT_EQ(strip.ImageDelay(2 + n), 100 * (n + 1));
        // Every frame's background is colour 0 of the global table in this recipe.
        EXPECT_EQ(strip.Entry(2 + n).BackgroundColor, recipe.globalTable[0]);
    }
    // Progress starts at 0 and gives n * 100 / 3 after frame n, truncated: 33, 66, 100.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(strip.IsUpdateLocked());

    // Each entry's index reaches the same frame when it is loaded again.
    for (int n = 0; n < 3; ++n) {
        // A fresh TImageIO reads only the frame named by the stored GifImageIndex, so equal
        // rasters show both that the index is right and that the walk composed each frame as a
        // single load does.
        TImageIO single;
        single.Params().SetImageIndex(io.EntryParams(2 + n).GifImageIndex);
        single.LoadGifFile(path);
        expectSameRaster(strip.Thumbnail(2 + n), single.Bitmap());
    }
}

TEST_F(LoaderTest, FramesWithoutDelayInheritTheLastOne) {
    struct Case {
        const char* name;
        std::vector<int> delaysCs;
        std::vector<int> expectedMs;
    };
    // A zero delay takes the last non-zero delay seen before it, and with none seen yet it gets
    // 100 ms: {0, 5, 0, 7, 0} gives 100, 50, 50, 70, 70.
    const Case cases[] = {
        {"second inherits the first", {30, 0}, {300, 300}},
        {"none at all", {0, 0}, {100, 100}},
        {"the last non-zero one wins", {0, 5, 0, 7, 0}, {100, 50, 50, 70, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the strip also clears the attached records, so each case starts empty.
        strip.Clear();
        TMemoryStream stream(test::BuildGif(simpleAnimation(c.delaysCs)));
        io.LoadGIFFrames(stream);
        ASSERT_EQ(strip.ImageCount(), static_cast<int32_t>(c.expectedMs.size()));
        for (int32_t i = 0; i < strip.ImageCount(); ++i) EXPECT_EQ(strip.ImageDelay(i), c.expectedMs[i]);
    }
}

TEST_F(LoaderTest, SingleImageGifGivesTheImageAtItsOwnSize) {
    GifRecipe recipe;
    // The single 10x6 frame sits at (7, 5) on a 40x30 screen; the entry must hold the frame at its
    // own size with the offset kept in GifLeft and GifTop, not the frame composed onto the screen.
    recipe.screenWidth = 40;
    recipe.screenHeight = 30;
    recipe.globalTable = test::TestTable(3);
    recipe.frames = {frame(7, 5, 10, 6, 3, 9)};
    const std::vector<uint8_t> gif = test::BuildGif(recipe);
    TMemoryStream stream(gif);
    io.LoadGIFFrames(stream);

    ASSERT_EQ(strip.ImageCount(), 1);
    const TRaster& picture = strip.Thumbnail(0);
    ASSERT_EQ(picture.Width(), 10);
    ASSERT_EQ(picture.Height(), 6);
    EXPECT_EQ(io.EntryParams(0).GifLeft, 7);
    EXPECT_EQ(io.EntryParams(0).GifTop, 5);
    // Each pixel must be the global colour its index names, index y * 10 + x in row-major order.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(picture.PixelRGB(x, y), recipe.globalTable[recipe.frames[0].indices[y * 10 + x]]);
}

// Disposal 2 and 3, transparency, a local table and a black-and-white frame
// (px1g) in one walk: every entry must equal frame n loaded on its own.
GifRecipe disposalAnimation() {
    GifRecipe recipe;
    recipe.screenWidth = 16;
    recipe.screenHeight = 12;
    // Index 2 of the global table is the screen background, the colour GIF disposal 2 clears a
    // frame's area to.
    recipe.background = 2;
    recipe.globalTable = test::TestTable(2, 11);
    FrameRecipe f0 = frame(0, 0, 16, 12, 2, 1);
    f0.disposal = 1;
    FrameRecipe f1 = frame(2, 3, 6, 5, 2, 2);
    f1.disposal = 2;
    // Index 3 is transparent in frame 1, so those pixels must show what frame 0 left.
    f1.transparent = 3;
    FrameRecipe f2 = frame(8, 6, 5, 4, 3, 3);
    f2.localTable = test::TestTable(3, 5);
    f2.disposal = 3;
    // A 1-bit frame with a two-colour black and white local table; its entry is expected in px1g
    // layout.
    FrameRecipe f3 = frame(1, 1, 4, 4, 1, 4);
    f3.localTable = {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)};
    f3.disposal = 3;
    FrameRecipe f4 = frame(6, 2, 8, 8, 2, 5);
    f4.transparent = 0;
    f4.disposal = 2;
    FrameRecipe f5 = frame(0, 0, 3, 3, 2, 6);
    recipe.frames = {f0, f1, f2, f3, f4, f5};
    return recipe;
}

TEST_F(LoaderTest, ComposedEntriesEqualFramesLoadedOneByOne) {
    const std::vector<uint8_t> gif = test::BuildGif(disposalAnimation());
    TMemoryStream stream(gif);
    io.LoadGIFFrames(stream);
    ASSERT_FALSE(io.Aborted);
    ASSERT_EQ(strip.ImageCount(), 6);
    // The black-and-white frame keeps its 1-bit layout in the strip.
    EXPECT_EQ(strip.Thumbnail(3).PixelLayout(), px1g);
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        TImageIO single;
        single.Params().SetImageIndex(n);
        // Each single load gets its own stream over the same bytes so it starts at the file's
        // beginning.
        TMemoryStream again(gif);
        single.LoadGifStream(again);
        expectSameRaster(strip.Thumbnail(n), single.Bitmap());
    }
}

// Counts LZW decodes during one load; reset before use since it is a global.
int g_decodeCalls = 0;

// Decodes through DecodeGifLzw and counts each call.
bool countingDecoder(TStream& in, int32_t height, int32_t width, bool interlaced, uint8_t* pixels) {
    ++g_decodeCalls;
    return DecodeGifLzw(in, height, width, interlaced, pixels);
}

// Composing frame n from scratch for every entry would decode n + 1 images
// per entry. The new records start from the neighbouring entry's, so the
// decoder it carries reads the whole walk.
TEST_F(LoaderTest, WalkDecodesEveryImageOnce) {
    // One old entry carries the counting decoder in its record; the walk's new records start from
    // it, so every decode in the load passes through the counter.
    addOldEntries(1);
    io.EntryParams(0).GifLzwDecoder = countingDecoder;
    g_decodeCalls = 0;
    TMemoryStream stream(test::BuildGif(simpleAnimation({1, 2, 3, 4, 5, 6, 7, 8})));
    io.LoadGIFFrames(stream);
    EXPECT_EQ(strip.ImageCount(), 9);
    // One decode per image, 8 in all, where composing each entry from scratch would take 1 + 2 +
    // ... + 8 = 36.
    EXPECT_EQ(g_decodeCalls, 8);
}

TEST_F(LoaderTest, BrokenGifKeepsTheFramesBeforeTheBreak) {
    const std::vector<uint8_t> gif = test::BuildGif(simpleAnimation({10, 10, 10, 10}));
    // Offsets of each image's data in the built file; image 2's offset places both faults.
    const std::vector<size_t> data = test::ImageDataOffsets(gif);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t entries;
    };
    std::vector<uint8_t> badCodeSize = gif;
    // The byte at image 2's data start is set to 10, which the case names an invalid minimum code
    // size.
    badCodeSize[data[2]] = 10;
    // Ending the file four bytes before image 2's data stops it inside that image's descriptor,
    // after two whole frames.
    const std::vector<uint8_t> cutInDescriptor(gif.begin(), gif.begin() + static_cast<ptrdiff_t>(data[2]) - 4);
    const Case cases[] = {
        {"invalid minimum code size in image 2", badCodeSize, 2},
        {"file ends inside descriptor 2", cutInDescriptor, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        strip.Clear();
        finished = 0;
        TMemoryStream stream(c.bytes);
        io.LoadGIFFrames(stream);
        EXPECT_TRUE(io.Aborted);
        // Frames 0 and 1 are kept with matching records, while the load still reports an abort and
        // finishes once.
        EXPECT_EQ(strip.ImageCount(), c.entries);
        EXPECT_EQ(io.EntryParamsCount(), c.entries);
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(strip.IsUpdateLocked());
    }
}

TEST_F(LoaderTest, FilesThatYieldNothing) {
    // A PNG signature and the start of its header, cut short.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0,    0,   0,   1,   0,    0,    0,    1,    8, 2, 0, 0,  0,   0,   0,   0};
    struct Case {
        const char* name;
        std::filesystem::path path;
        int finishEvents;
    };
    // Empty and blank names and a file whose content names a single PNG picture send no finish
    // event; the other cases send exactly one.
    const Case cases[] = {
        {"empty name", "", 0},
        {"blank name", "  \t ", 0},
        // The content names PNG: one picture, which cannot be read.
        {"PNG named .gif", writeTemp("png.gif", png), 0},
        {"unknown content and extension", writeTemp("noise.xyz", {1, 2, 3, 4, 5, 6, 7, 8, 9}), 1},
        {"TIFF without a reader", writeTemp("page.tif", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}), 1},
        {"icon without a reader", writeTemp("i.ico", {0, 0, 1, 0, 2, 0, 16, 16}), 1},
        {"DICOM of zeros", writeTemp("x.dcm", std::vector<uint8_t>(200, 0)), 1},
    };
    // Two entries that every case must leave unchanged, records included.
    addOldEntries(2);
    // Nothing added also means the insertion point stays for the next file.
    strip.SetSelectedIndex(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finished = 0;
        // The same loader is reused across cases; each load must leave two entries and a Status
        // that is not Ok.
        io.LoadFramesFromFile(c.path);
        EXPECT_TRUE(io.Aborted);
        EXPECT_EQ(strip.ImageCount(), 2);
        EXPECT_EQ(io.EntryParamsCount(), 2);
        EXPECT_EQ(strip.SelectedIndex(), 0);
        EXPECT_EQ(finished, c.finishEvents);
        EXPECT_FALSE(io.Status.Ok());
    }
}

// A picture the strip cannot read is not kept as a placeholder: the load
// says why instead.
TEST_F(LoaderTest, UnreadableSingleImageIsRefusedWithItsReason) {
    // A PNG signature and two more bytes: detected as one picture that cannot be read.
    const auto path = writeTemp("broken.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0});
    addOldEntries(1);
    io.LoadFramesFromFile(path);
    // The old entry stays alone, no placeholder is added and no finish event is sent.
    EXPECT_EQ(strip.ImageCount(), 1);
    EXPECT_EQ(io.EntryParamsCount(), 1);
    EXPECT_TRUE(io.Aborted);
    EXPECT_FALSE(io.Status.Ok());
    EXPECT_EQ(finished, 0);
}

// Names that are no file to read add nothing and say why, the same words
// whichever path the name would have taken.
TEST_F(LoaderTest, NamesThatAreNoFileSayWhy) {
    // A folder whose name ends in .png, so its extension alone would send it to a picture reader.
    const std::filesystem::path dir = test::TempDir() / "somedir.png";
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        std::filesystem::path path;
        TReadError error;
    } const cases[] = {
        {"missing", test::TempDir() / "missing.gif", TReadError::FileMissing},
        {"folder", dir, TReadError::IsFolder},
        {"empty", writeTemp("empty.png", {}), TReadError::EmptyFile},
        {"empty video", writeTemp("empty.mp4", {}), TReadError::EmptyFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finished = 0;
        io.LoadFramesFromFile(c.path);
        EXPECT_TRUE(io.Aborted);
        EXPECT_EQ(io.Status.Error, c.error) << io.Status.Text();
        EXPECT_EQ(strip.ImageCount(), 0);
        // Each of these loads still sends one finish event and leaves the strip unlocked.
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(strip.IsUpdateLocked());
    }
}

// A format registered with a reader reaches the strip through the loader
// installed on attaching.
void readSolidImage(TStream&, TRaster& image, TIOParams& params, TProgressContext&, bool) {
    // Ignores the stream and fills 3x2 with one colour, enough to tell this reader reached the
    // strip.
    image = test::MakeRGBRaster(3, 2, [](int32_t, int32_t) { return MakeRGB(10, 20, 30); });
    params.SetImageCount(1);
}

// The file is detected once: the format found for choosing the path also
// reads the picture.
TEST_F(LoaderTest, SingleImageIsReadThroughTheRegistry) {
    // Static because the registry row keeps a pointer to it after this line.
    static const TImageReader reader{readSolidImage};
    int contentTests = 0;
    TFileFormatInfo info;
    info.Kind = 77;
    info.Extensions = "LSQ";
    info.ReadProc = true;
    info.Reader = &reader;
    // The content test counts its calls and always says no, so the format is found by its LSQ
    // extension; a count of 1 then shows detection ran once for the whole load.
    info.TestProc = [&contentTests](TStream&, TFileKind) {
        ++contentTests;
        return false;
    };
    RegisterFileFormat(info);
    io.LoadFramesFromFile(writeTemp("solid.lsq", {9, 9, 9, 9}));
    // Unregistered before the checks so a failing ASSERT cannot leave kind 77 registered for later
    // tests.
    UnregisterFileFormat(77);
    EXPECT_EQ(contentTests, 1);
    ASSERT_EQ(strip.ImageCount(), 1);
    EXPECT_EQ(io.EntryParams(0).FileKind, 77);
    // A readable picture is stored as itself, not as a placeholder.
    EXPECT_FALSE(strip.Entry(0).Placeholder);
    EXPECT_EQ(strip.Thumbnail(0).PixelRGB(2, 1), MakeRGB(10, 20, 30));
}

// --- Pages through a stand-in reader ---

struct FakePages {
    // Number of images the reader reports on every call.
    int32_t count = 3;
    // Index whose read aborts; -1 means none.
    int32_t failAt = -1;
    // Resolution the reader writes into both DPI fields.
    int32_t dpi = 0;
    int64_t start = 0;  // where every read must begin
};
// Read by readFakePage; each case copies its settings here before loading.
FakePages g_pages;

// Reports g_pages.count as the image count on every call, then aborts through ctx.AbortFlag if the
// stream is not at g_pages.start, if the index is failAt, or if a full read asks for an index at
// or past the count; a parameters-only pass past the count still succeeds. Otherwise it sets the
// DPI and, on a full read, gives a (2 + n) by 3 picture whose red is 40 * n.
void readFakePage(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    params.SetImageCount(g_pages.count);
    const int32_t n = params.TIFFImageIndex;
    if (stream.Position() != g_pages.start || n == g_pages.failAt || (!paramsOnly && n >= g_pages.count)) {
        ctx.AbortFlag = true;
        return;
    }
    params.DotsPerInchX = params.DotsPerInchY = g_pages.dpi;
    if (!paramsOnly) image = test::MakeRGBRaster(2 + n, 3, [n](int32_t, int32_t) { return MakeRGB(uint8_t(40 * n), 1, 2); });
}

// Puts the stand-in reader into the built-in row of `kind` for one test.
class ScopedReader {
public:
    // Swaps the Reader pointer of the built-in row for `kind`, which must exist since it is
    // dereferenced; const_cast is needed because FindFormatByKind hands out a const row.
    explicit ScopedReader(TFileKind kind) : m_info(const_cast<TFileFormatInfo*>(FindFormatByKind(kind))) {
        m_saved = m_info->Reader;
        m_info->Reader = &m_reader;
    }
    // Puts the saved reader back so later tests see the built-in one.
    ~ScopedReader() { m_info->Reader = m_saved; }

private:
    TFileFormatInfo* m_info;
    const TImageReader* m_saved;
    TImageReader m_reader{readFakePage};
};

// Four junk bytes before the body let each case start the stream at 4, so a loader that rewinds to
// 0 instead of its own starting position makes the reader abort.
std::vector<uint8_t> withPrefix(std::vector<uint8_t> body) {
    std::vector<uint8_t> bytes = {'j', 'u', 'n', 'k'};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Writes 987654321 and then each offset as four bytes, lowest first, so 40 becomes 40, 0, 0, 0;
// the case lacking this leading value is the one named "DCX without its key".
std::vector<uint8_t> dcxTable(std::vector<uint32_t> offsets) {
    std::vector<uint8_t> b;
    offsets.insert(offsets.begin(), 987654321u);
    for (uint32_t v : offsets)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

TEST_F(LoaderTest, PagePathsReadEveryPageByIndex) {
    struct Case {
        const char* name;
        TFileKind kind;
        std::vector<uint8_t> body;
        FakePages pages;
        int32_t entries;
        bool aborted;
        int32_t dpi;  // expected in the records
    };
    const std::vector<uint8_t> icon3 = {0, 0, 1, 0, 3, 0};
    // Where the reader sets 1 DPI, TIFF and DCX records hold 300 and icon records keep 1. The icon
    // count comes from its directory (3 in icon3), DCX pages from the offsets before the 0 (two,
    // though the reader claims 9), DICOM from a parameters pass; a count of 0 gives no entries and
    // an abort.
    const Case cases[] = {
        {"TIFF counts as it reads", fkTIFF, {1, 2, 3}, {3, -1, 1}, 3, false, 300},
        {"icon count from its directory", fkICO, icon3, {3, -1, 1}, 3, false, 1},
        {"icon with an empty directory", fkICO, {0, 0, 1, 0, 0, 0}, {0, -1, 72}, 0, true, 0},
        {"icon breaks at image 1", fkICO, icon3, {3, 1, 72}, 1, true, 72},
        {"DCX pages from the offset table", fkDCX, dcxTable({40, 50, 0}), {9, -1, 1}, 2, false, 300},
        {"DCX without its key", fkDCX, {1, 2, 3, 4, 5, 6, 7, 8}, {3, -1, 1}, 0, true, 0},
        {"DICOM count from a parameters pass", fkDICOM, {1, 2}, {2, -1, 96}, 2, false, 96},
        {"DICOM with no images", fkDICOM, {1, 2}, {0, -1, 96}, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        strip.Clear();
        ScopedReader reader(c.kind);
        g_pages = c.pages;
        // Every read must begin at offset 4, where the stream is placed before the load.
        g_pages.start = 4;
        TMemoryStream stream(withPrefix(c.body));
        stream.Seek(4);
        switch (c.kind) {
            case fkTIFF: io.LoadTIFFPages(stream); break;
            case fkICO: io.LoadIconImages(stream); break;
            case fkDCX: io.LoadDCXPages(stream); break;
            // Any other kind in this case list is DICOM.
            default: io.LoadDICOMImages(stream); break;
        }
        EXPECT_EQ(io.Aborted, c.aborted);
        ASSERT_EQ(strip.ImageCount(), c.entries);
        for (int32_t n = 0; n < c.entries; ++n) {
            EXPECT_EQ(io.EntryParams(n).TIFFImageIndex, n);
            EXPECT_EQ(io.EntryParams(n).FileKind, c.kind);
            EXPECT_EQ(io.EntryParams(n).DotsPerInchX, c.dpi);
            EXPECT_EQ(strip.Thumbnail(n).Width(), 2 + n);
            // Pages carry no delay of their own and get 100 ms.
            EXPECT_EQ(strip.ImageDelay(n), 100);
        }
    }
}

// --- Video paths through a stand-in backend ---

struct FakeVideo {
    // What Open returns.
    TVideoOpenResult result = TVideoOpenResult::Opened;
    int32_t frames = 3;
    int32_t failAt = -1;
    // Counts Open calls, so a case can see whether this backend was tried.
    int opens = 0;
};

class FakeSource : public TVideoFrameSource {
public:
    explicit FakeSource(FakeVideo& video) : m_video(video) {}
    // Reports 40 ms per frame and 8 bits, and counts the open in the shared FakeVideo.
    TVideoOpenResult Open(const std::filesystem::path&, TVideoStreamInfo& info) override {
        ++m_video.opens;
        info.FrameCount = m_video.frames;
        info.DelayMs = 40;
        info.BitCount = 8;
        return m_video.result;
    }
    // Fails only at failAt; any other index gets a blank 4x4 RGB frame.
    bool ReadFrame(int32_t n, TRaster& frame) override {
        if (n == m_video.failAt) return false;
        frame = TRaster(4, 4, px24RGB);
        return true;
    }

private:
    FakeVideo& m_video;
};

TVideoSourceFactory fakeFactory(FakeVideo& video) {
    // The factory holds `video` by reference, so it must outlive the load; each case's copy does.
    return [&video] { return std::make_unique<FakeSource>(video); };
}

TEST_F(LoaderTest, VideoPathsUseTheInstalledBackends) {
    struct Case {
        const char* name;
        bool hasAvi, hasMedia;
        FakeVideo avi, media;
        int32_t entries;
        TFileKind kind;
        bool aborted;
        int mediaOpens;
    };
    using R = TVideoOpenResult;
    // An AVI backend reporting no video hands the file to the media backend, whose entries carry
    // fkUnknown; one that cannot open aborts without trying media; frame 1 failing keeps frame 0.
    const Case cases[] = {
        {"AVI frames", true, true, {R::Opened, 3}, {}, 3, fkAVI, false, 0},
        {"AVI without video goes to media", true, true, {R::NoVideo}, {R::Opened, 2}, 2, fkUnknown, false, 1},
        {"unopenable AVI", true, true, {R::CannotOpen}, {}, 0, fkAVI, true, 0},
        {"AVI frame 1 cannot be fetched", true, false, {R::Opened, 3, 1}, {}, 1, fkAVI, true, 0},
        {"no backends at all", false, false, {}, {}, 0, fkAVI, true, 0},
        {"media that cannot be played", false, true, {}, {R::CannotOpen}, 0, fkAVI, true, 1},
    };
    // Cases are copied so the factories can count opens in a mutable FakeVideo that lives through
    // the load.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        strip.Clear();
        finished = 0;
        io.AviFrameSource = c.hasAvi ? fakeFactory(c.avi) : nullptr;
        io.MediaFrameSource = c.hasMedia ? fakeFactory(c.media) : nullptr;
        io.LoadAVIFrames("clip.avi");
        EXPECT_EQ(io.Aborted, c.aborted);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(c.media.opens, c.mediaOpens);
        EXPECT_FALSE(strip.IsUpdateLocked());
        ASSERT_EQ(strip.ImageCount(), c.entries);
        for (int32_t n = 0; n < c.entries; ++n) {
            EXPECT_EQ(strip.ImageDelay(n), 40);
            EXPECT_EQ(io.EntryParams(n).GifImageIndex, n);
            EXPECT_EQ(io.EntryParams(n).FileKind, c.kind);
            // The 8-bit count from Open becomes one 8-bit channel per entry.
            EXPECT_EQ(io.EntryParams(n).ChannelBits, 8);
            EXPECT_EQ(io.EntryParams(n).ChannelCount, 1);
        }
    }
}

// --- Events ---

TEST_F(LoaderTest, ProgressHandlerCanCancel) {
    // The handler sets Aborted on its first call; the load then stops with one entry of three.
    io.OnProgress = [this](void*, int) { io.Aborted = true; };
    TMemoryStream stream(test::BuildGif(simpleAnimation({1, 1, 1})));
    io.LoadGIFFrames(stream);
    EXPECT_TRUE(io.Aborted);
    EXPECT_EQ(strip.ImageCount(), 1);
    EXPECT_EQ(finished, 1);
}

TEST_F(LoaderTest, ExceptionStillUnlocksAndFinishes) {
    bool thrown = false;
    // Throws from the first progress call only; later calls record normally.
    io.OnProgress = [&](void*, int percent) {
        progress.push_back(percent);
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("handler");
        }
    };
    TMemoryStream stream(test::BuildGif(simpleAnimation({1, 1, 1})));
    EXPECT_THROW(io.LoadGIFFrames(stream), std::runtime_error);
    EXPECT_FALSE(strip.IsUpdateLocked());
    EXPECT_EQ(finished, 1);
    // After the throw at 0 the load still reports 100 before finishing, and the records still
    // match the strip in count.
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(io.EntryParamsCount(), strip.ImageCount());
}

// --- The records follow the strip ---

TEST_F(LoaderTest, RecordsFollowTheStrip) {
    addOldEntries(2);  // records "old 0", "old 1"
    // Only "old 1" holds a comment, to see whether copying its record carries it.
    io.EntryParams(1).GifComments = {"from old 1"};
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> names;
    };
    // Inserting copies the record at the insertion point and appending copies the last one; each
    // record then moves with its entry through delete, exchange and move, and after Clear a new
    // entry gets a default record.
    const Step steps[] = {
        {"insert copies the record at the position",
         [&] { io.EntryParams(strip.InsertImage(1)).FileName += " copy"; },
         {"old 0", "old 1 copy", "old 1"}},
        {"append copies the last record", [&] { io.EntryParams(strip.AppendImage()).FileName = "new"; },
         {"old 0", "old 1 copy", "old 1", "new"}},
        {"delete", [&] { strip.DeleteImage(0); }, {"old 1 copy", "old 1", "new"}},
        {"exchange", [&] { strip.ExchangeImages(0, 2); }, {"new", "old 1", "old 1 copy"}},
        {"move",
         [&] {
             strip.SetSelectedIndex(2);
             strip.MoveSelectedImagesTo(0);
         },
         {"old 1 copy", "new", "old 1"}},
        {"clear then insert gives defaults",
         [&] {
             strip.Clear();
             strip.AppendImage();
         },
         {""}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        EXPECT_EQ(recordNames(), s.names);
        // Copies carry FileName but not GifComments: only the record still named "old 1" may hold
        // a comment.
        for (int32_t i = 0; i < io.EntryParamsCount(); ++i)
            if (io.EntryParams(i).FileName != "old 1") {
                EXPECT_TRUE(io.EntryParams(i).GifComments.empty());
            }
    }

    // Attaching another strip makes the records follow it: three entries give three records, and
    // changes to the first strip no longer reach them.
    TThumbStrip other;
    other.AppendImage();
    other.AppendImage();
    other.AppendImage();
    io.AttachMView(&other);
    EXPECT_EQ(io.EntryParamsCount(), 3);
    strip.AppendImage();  // no longer followed
    EXPECT_EQ(io.EntryParamsCount(), 3);
    io.DetachMView();
}

}  // namespace
}  // namespace loopsmith
