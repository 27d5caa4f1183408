// Inputs that once crashed, hung or exhausted a reader (tests/data/crash).
// Each file goes to its reader by the prefix of its name, through the calls
// its fuzz target makes, and then through the loader as the program adds a
// file; each must fail the way its README line says. Under the sanitizers
// any fault shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "codecs/dicom_decoder.h"
#include "frames/image_io.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "gif/gif_reader.h"
#include "support/test_support.h"
#include "util/stream.h"
#include "video/video_ffmpeg.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kFolder = fs::path(LOOPSMITH_TEST_DATA) / "crash";

// How the loader must end on a fixture. A single picture that cannot be read adds nothing; a multi-frame walk
// keeps the frames read before the failure.
enum class TLoaderEnd { Aborted, Refused };

// A raw GIF image that is read has the size its parameters give; one that
// is not leaves no picture. Composing runs for the first few frames.
void readGif(const Bytes& bytes) {
    int32_t count = 0;
    {
        TMemoryStream stream(bytes);
        TRaster image;
        TIOParams params;
        bool aborted = false;
        TProgressContext ctx(aborted);
        std::optional<TRaster> mask;
        ReadGifStream(stream, image, count, params, ctx, true, mask, false);
    }
    for (int32_t n = 0; n < std::min(count, 4); ++n) {
        SCOPED_TRACE("image " + std::to_string(n));
        TMemoryStream stream(bytes);
        TRaster image;
        TIOParams params;
        params.SetImageIndex(n);
        bool aborted = false;
        TProgressContext ctx(aborted);
        std::optional<TRaster> mask;
        int32_t again = 0;
        ReadGifStream(stream, image, again, params, ctx, false, mask, false);
        if (aborted) {
            EXPECT_TRUE(image.IsEmpty());
        } else {
            EXPECT_EQ(image.Width(), params.ImageWidth);
            EXPECT_EQ(image.Height(), params.ImageHeight);
        }
        if (mask) {
            EXPECT_EQ(mask->Width(), image.Width());
            EXPECT_EQ(mask->Height(), image.Height());
        }
        TMemoryStream composed(bytes);
        TImageIO io;
        io.Params().SetImageIndex(n);
        io.LoadGifStream(composed);
    }
}

// Refused at the header: no read of it gets as far as pixels.
template <TFileKind Kind>
void refusedAtHeader(const Bytes& bytes) {
    for (bool paramsOnly : {true, false}) {
        const test::TDecoded d = test::DecodeBytes(Kind, bytes, 0, paramsOnly);
        EXPECT_TRUE(d.aborted) << (paramsOnly ? "header" : "pixels");
        EXPECT_TRUE(d.image.IsEmpty());
    }
}

// Refused before the pixel data reaches DCMTK: the first and the last
// frame the header announces.
void readDicom(const Bytes& bytes) {
    const test::TDecoded header = test::DecodeBytes(fkDICOM, bytes, 0, true);
    for (int32_t n : {0, std::max(header.params.DICOMImageCount - 1, 0)}) {
        const test::TDecoded d = test::DecodeBytes(fkDICOM, bytes, n);
        EXPECT_TRUE(d.aborted) << "frame " << n;
        EXPECT_TRUE(d.image.IsEmpty());
    }
}

// jxrlib crashes or asserts on these in its own process: the full read
// fails, whatever the header-only read made of the intact header.
void readHdPhoto(const Bytes& bytes) {
    const test::TDecoded header = test::DecodeBytes(fkHDP, bytes, 0, true);
    EXPECT_TRUE(header.image.IsEmpty());
    const test::TDecoded d = test::DecodeBytes(fkHDP, bytes);
    EXPECT_TRUE(d.aborted);
    EXPECT_TRUE(d.image.IsEmpty());
}

// Both timelines from memory, with and without reading ahead; frames asked
// for out of order. A frame comes whole or its read fails.
void readVideo(const Bytes& bytes) {
    const std::span<const std::byte> data = std::as_bytes(std::span(bytes));
    for (TVideoTimeline timeline : {TVideoTimeline::AviFrames, TVideoTimeline::MediaSteps})
        for (bool readAhead : {false, true}) {
            TFfmpegVideoSource source(timeline);
            source.SetReadAhead(readAhead);
            TVideoStreamInfo info;
            if (source.OpenMemory(data, info) != TVideoOpenResult::Opened) continue;
            const int32_t last = std::min(info.FrameCount, 16) - 1;
            TRaster frame;
            for (int32_t n : {0, 1, 1, last - 1, last, last, 0, last + 1}) {
                frame = TRaster();
                if (source.ReadFrame(n, frame)) {
                    EXPECT_FALSE(frame.IsEmpty()) << "frame " << n;
                }
            }
        }
}

// A file whose numbers make no sense still gets a delay a GIF can carry;
// its frames are read as a video's.
void readAvi(const Bytes& bytes) {
    const std::span<const std::byte> data = std::as_bytes(std::span(bytes));
    for (TVideoTimeline timeline : {TVideoTimeline::AviFrames, TVideoTimeline::MediaSteps}) {
        TFfmpegVideoSource source(timeline);
        TVideoStreamInfo info;
        ASSERT_EQ(source.OpenMemory(data, info), TVideoOpenResult::Opened);
        EXPECT_GE(info.DelayMs, 1);
        EXPECT_LE(info.DelayMs, 655350);
    }
    readVideo(bytes);
}

// The header-only read makes no picture; the full read fails.
void readEmf(const Bytes& bytes) {
    const test::TDecoded header = test::DecodeBytes(fkEMF, bytes, 0, true);
    EXPECT_TRUE(header.image.IsEmpty());
    const test::TDecoded d = test::DecodeBytes(fkEMF, bytes);
    EXPECT_TRUE(d.aborted);
    EXPECT_TRUE(d.image.IsEmpty());
}

struct TRoute {
    const char* prefix;
    void (*read)(const Bytes& bytes);
    TLoaderEnd loaderEnd;
};

// One row per reader that has a fixture; a reader without one has no row.
const TRoute kRoutes[] = {
    {"gif-", readGif, TLoaderEnd::Aborted},
    {"pcx-", refusedAtHeader<fkPCX>, TLoaderEnd::Refused},
    {"jpeg2000-", refusedAtHeader<fkJ2K>, TLoaderEnd::Refused},
    {"dicom-", readDicom, TLoaderEnd::Aborted},
    {"video-", readVideo, TLoaderEnd::Aborted},
    {"avi-", readAvi, TLoaderEnd::Aborted},
    {"hdphoto-", readHdPhoto, TLoaderEnd::Refused},
    {"emf-", readEmf, TLoaderEnd::Refused},
};

const TRoute* routeOf(const std::string& name) {
    for (const TRoute& route : kRoutes)
        if (name.rfind(route.prefix, 0) == 0) return &route;
    return nullptr;
}

// The file as the program adds it: kind from the content, else the name.
// The entries kept are whole pictures, one record each, nothing printed.
void expectLoaderEnds(const fs::path& path, TLoaderEnd end) {
    TThumbStrip strip;
    strip.SetThumbSize(INT_MAX, INT_MAX);
    TMultiImageIO io;
    io.AttachMView(&strip);
    testing::internal::CaptureStderr();
    io.LoadFramesFromFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(io.EntryParamsCount(), strip.ImageCount());
    if (end == TLoaderEnd::Refused) {
        EXPECT_TRUE(io.Aborted);
        EXPECT_EQ(strip.ImageCount(), 0);
        EXPECT_FALSE(io.Status.Ok());
    } else {
        EXPECT_TRUE(io.Aborted);
        EXPECT_FALSE(io.Status.Ok());
        for (int32_t j = 0; j < strip.ImageCount(); ++j) {
            EXPECT_FALSE(strip.Entry(j).Placeholder) << "entry " << j;
            EXPECT_FALSE(strip.Thumbnail(j).IsEmpty()) << "entry " << j;
        }
    }
    io.DetachMView();
}

std::vector<fs::path> fixtures() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kFolder))
        if (entry.is_regular_file() && entry.path().filename() != "README.md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CrashFixtures, EachFailsCleanlyThroughItsReader) {
    ASSERT_TRUE(fs::is_directory(kFolder));
    const std::vector<fs::path> files = fixtures();
    ASSERT_FALSE(files.empty()) << "no fixture in " << kFolder;
    const std::vector<uint8_t> readme = test::ReadFile(kFolder / "README.md");
    const std::string readmeText(readme.begin(), readme.end());
    std::set<std::string> used;
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        EXPECT_NE(readmeText.find(name), std::string::npos) << "no line in README.md says what must happen";
        const TRoute* route = routeOf(name);
        if (!route) {
            ADD_FAILURE() << "no reader takes this prefix; name the file after its reader (gif-, pcx-, ...)";
            continue;
        }
        used.insert(route->prefix);
        route->read(test::ReadFile(path));
        expectLoaderEnds(path, route->loaderEnd);
    }
    for (const TRoute& route : kRoutes) EXPECT_EQ(used.count(route.prefix), 1u) << route.prefix << " has no fixture";
}

}  // namespace
}  // namespace loopsmith
