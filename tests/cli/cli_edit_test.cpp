// The editing options of frames and export, on exact pixels: a lossless
// clip whose every frame carries its number in its red level, stills of
// both shapes, and the delays giflib reads back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_support.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

// Runs ffmpeg quietly, overwriting outputs and never reading stdin. A failing ASSERT here returns
// from this helper only, so the test carries on and fails later on the missing file.
void ffmpeg(const std::string& arguments) {
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()), 0) << arguments;
}

// 6 s at 30 fps, 16 x 16, lossless: frame n is red n, green 255 - n.
// With `held`, 12 frames whose first six come in pairs (0 0 1 1 2 2, then
// 3 on), 20 levels apart.
fs::path numberedClip(bool held = false) {
    // The clip is made once per temporary folder; later calls, in any test, reuse the file by its
    // name.
    const fs::path clip = test::TempDir() / (held ? "held.mkv" : "numbered.mkv");
    if (fs::exists(clip)) return clip;
    // Level formula for frame N. With held, N below 6 gives 0, 0, 1, 1, 2, 2, then N - 3 gives 3
    // to 8 for N 6 to 11, each times 20. Without held, it is N itself.
    const std::string n = held ? "(20*if(lt(N,6),floor(N/2),N-3))" : "N";
    // 0.4 s at 30 fps makes the held clip's 12 frames, and 6 s makes 180. geq works on planar RGB
    // (gbrp), and ffv1 with bgr0 keeps levels exact, so frame 179 reads red 179, green 76.
    ffmpeg("-f lavfi -i color=black:s=16x16:r=30:d=" + std::string(held ? "0.4" : "6") +
           " -vf \"format=gbrp,geq=r='" + n + "':g='255-" + n + "':b='0'\" -c:v ffv1 -pix_fmt bgr0 " + clip.string());
    return clip;
}

// Makes a one-frame solid red picture of the given size, cached by name like the clips.
fs::path still(const char* name, const char* size) {
    const fs::path file = test::TempDir() / name;
    if (!fs::exists(file)) ffmpeg("-f lavfi -i color=red:s=" + std::string(size) + " -frames:v 1 " + file.string());
    return file;
}

// Each stdout line is one JSON entry; a line that is not JSON makes parse throw and fails the
// test.
std::vector<nlohmann::json> entriesOf(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The source frame number each dumped entry shows.
std::vector<int> dumpedNumbers(const fs::path& folder, size_t count) {
    std::vector<int> numbers;
    for (size_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%05zu.png", i);
        const TRaster picture = test::ReadPng(folder / name);
        numbers.push_back(picture.IsEmpty() ? -1 : picture.PixelRGB(8, 8).r);
    }
    return numbers;
}

// Returns count values starting at from, step apart: sequence(60, 3, 30) is 60, 63, ..., 147.
std::vector<int> sequence(int from, int step, int count) {
    std::vector<int> v;
    for (int k = 0; k < count; ++k) v.push_back(from + step * k);
    return v;
}

TEST(CliEdit, RangeAndRatePickTheFramesOnScreenAtEachTime) {
    const fs::path clip = numberedClip();
    struct Case {
        const char* name;
        const char* options;
        std::vector<int> frames;
    };
    // At 30 fps, 2 s is frame 60, and 10 fps takes every third frame for 3 s, giving 30 entries.
    // 5.5 s is frame 165, leaving 15 frames up to 179. 1 s to 1.5 s at 10 fps is frames 30 to 42,
    // with 1.5 excluded, then reversed. The yo-yo runs 0 to 12 and back without repeating either
    // end.
    const Case cases[] = {
        {"2 s to 5 s at 10 fps", "--start 2 --end 5 --fps 10", sequence(60, 3, 30)},
        {"start only, own rate", "--start 5.5", sequence(165, 1, 15)},
        {"reversed, end exclusive", "--start 1 --end 1.5 --fps 10 --reverse", {42, 39, 36, 33, 30}},
        {"yo-yo", "--end 0.5 --fps 10 --yoyo", {0, 3, 6, 9, 12, 9, 6, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index in the array names its dump folder, so cases never read each other's
        // pictures.
        const fs::path dump = test::TempDir() / ("dump_" + std::to_string(&c - cases));
        const test::CliRun run = test::RunCli("frames --dump " + dump.string() + " " + c.options + " " + clip.string());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<nlohmann::json> lines = entriesOf(run.out);
        ASSERT_EQ(lines.size(), c.frames.size());
        // Both the reported frame number and the dumped picture's red level must match.
        for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k]["frame"], c.frames[k]) << "entry " << k;
        EXPECT_EQ(dumpedNumbers(dump, lines.size()), c.frames);
    }
}

// Delays are whole centiseconds, so frames at 15 or 12 fps cannot each get the exact delay. What
// is required is that the running sum never drifts.
TEST(CliEdit, SavedDelaysKeepRealTime) {
    const fs::path clip = numberedClip();
    struct Case {
        const char* options;
        double fps;
    } cases[] = {{"--fps 10", 10}, {"--fps 15", 15}, {"--end 1", 30}, {"--fps 12 --end 2", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path gif = test::TempDir() / "timed.gif";
        const test::CliRun run = test::RunCli("export --width 16 --height 16 -o " + gif.string() + " " + c.options + " " +
                                              clip.string());
        ASSERT_EQ(run.status, 0) << run.err;
        const test::GiflibFile file = test::DecodeWithGiflib(test::ReadFile(gif));
        ASSERT_TRUE(file.ok);
        int atCs = 0;
        for (size_t k = 0; k < file.frames.size(); ++k) {
            // atCs * 10 is the frame's start in ms. At 15 fps frame 1 belongs at 66.7 ms, so a
            // first delay of 6 or 7 cs passes, but two 6 cs delays in a row fail (120 ms against
            // 133.3).
            EXPECT_LE(std::abs(atCs * 10 - k * 1000.0 / c.fps), 10.0) << "frame " << k;
            atCs += file.frames[k].delayCs;
        }
    }
}

TEST(CliEdit, EntryDelaysAreTheDelaysSaved) {
    const fs::path clip = numberedClip();
    const fs::path list = test::TempDir() / "delays.txt";
    // Each line is tab-separated: frame number, file, and an optional delay in ms, with frames out
    // of order (0, 5, 9, 3). 70 ms becomes 7 cs, the missing delay takes --delay 300 as 30 cs,
    // 1230 ms becomes 123 cs and 20 ms becomes 2 cs.
    std::ofstream(list) << "0\t" << clip.string() << "\t70\n5\t" << clip.string() << "\n9\t" << clip.string()
                        << "\t1230\n3\t" << clip.string() << "\t20\n";
    const fs::path gif = test::TempDir() / "delays.gif";
    const test::CliRun run = test::RunCli("export --delay 300 -o " + gif.string() + " --entries " + list.string());
    ASSERT_EQ(run.status, 0) << run.err;
    const test::GiflibFile file = test::DecodeWithGiflib(test::ReadFile(gif));
    ASSERT_EQ(file.frames.size(), 4u);
    std::vector<int> delays;
    for (const test::GiflibFrame& f : file.frames) delays.push_back(f.delayCs);
    EXPECT_EQ(delays, (std::vector<int>{7, 30, 123, 2}));
}

// A still after a GIF frame takes the delay setting, not the GIF frame's.
TEST(CliEdit, NoFrameTakesItsNeighboursDelay) {
    const fs::path gif = test::TempDir() / "slow.gif";
    const fs::path png = still("after.png", "30x20");
    // Three colours at 5 fps: 20 cs a frame.
    ffmpeg("-f lavfi -i \"color=blue:s=30x20:r=5:d=0.6,geq=r='80*N':g='0':b='200'\" " + gif.string());
    const fs::path out = test::TempDir() / "mixed.gif";
    // --delay is in ms, so 100 gives 10 cs; both stills after the GIF take it too.
    const test::CliRun run = test::RunCli("export --delay 100 -o " + out.string() + " " + gif.string() + " " +
                                          png.string() + " " + png.string());
    ASSERT_EQ(run.status, 0) << run.err;
    const test::GiflibFile file = test::DecodeWithGiflib(test::ReadFile(out));
    std::vector<int> delays;
    for (const test::GiflibFrame& f : file.frames) delays.push_back(f.delayCs);
    // The first frame follows the setting, the GIF's others keep theirs.
    EXPECT_EQ(delays, (std::vector<int>{10, 20, 20, 10, 10}));
}

TEST(CliEdit, DedupMergesExactlyTheHeldFrames) {
    const fs::path clip = numberedClip(true);
    // --fps 30 equals the clip's own rate, so no frames are dropped by rate and only equal
    // neighbours can merge.
    const test::CliRun run = test::RunCli("frames --dedup --fps 30 " + clip.string());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<nlohmann::json> lines = entriesOf(run.out);
    std::vector<int> frames, delays;
    for (const auto& line : lines) {
        frames.push_back(line["frame"]);
        delays.push_back(line["delay_ms"]);
    }
    // The levels run 0 0 20 20 40 40 60 80 ... 160. Each pair keeps its first frame (0, 2, 4), and
    // frames 6 to 11 each differ from the one before.
    EXPECT_EQ(frames, (std::vector<int>{0, 2, 4, 6, 7, 8, 9, 10, 11}));
    // Pairs of 30 fps frames: 30 + 40, 30 + 30, 40 + 30 ms.
    EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + 4), (std::vector<int>{70, 60, 70, 30}));
}

// Where the picture sits in a 30 x 30 output: its first and last opaque
// column and row (Fit leaves the margins transparent; an odd pixel of
// margin goes to the right or bottom).
struct Placement {
    // -1 on every side means no opaque pixel was found.
    int left = -1, right = -1, top = -1, bottom = -1;
    friend bool operator==(const Placement&, const Placement&) = default;
};

std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << "columns " << p.left << ".." << p.right << ", rows " << p.top << ".." << p.bottom;
}

// Reads the first frame only. Each pixel not at the transparent index widens the box, shifted by
// the frame's offset into screen coordinates. A failed decode returns all -1, which matches no
// case.
Placement placementIn(const fs::path& gif) {
    const test::GiflibFile file = test::DecodeWithGiflib(test::ReadFile(gif));
    Placement p;
    if (!file.ok || file.frames.empty()) return p;
    const test::GiflibFrame& f = file.frames[0];
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            if (f.indices[size_t(y) * f.width + x] == f.transparentIndex) continue;
            const int sx = x + f.left, sy = y + f.top;
            if (p.left < 0 || sx < p.left) p.left = sx;
            if (sx > p.right) p.right = sx;
            if (p.top < 0 || sy < p.top) p.top = sy;
            if (sy > p.bottom) p.bottom = sy;
        }
    return p;
}

TEST(CliEdit, CropComesBeforeTheSizeMode) {
    const fs::path portrait = still("portrait.png", "20x40"), landscape = still("landscape.png", "40x20");
    struct Case {
        const char* name;
        const fs::path* source;
        const char* options;
        Placement expected;
    };
    // Fitting 20 x 40 into 30 x 30 scales by 0.75 to 15 x 30; the 15 margin columns split 7 left
    // and 8 right, giving columns 7 to 21. Cropping (0, 10, 20, 10) leaves the portrait at 20 x
    // 10, which fits as 30 x 15 in rows 7 to 21. The last crop reaches past the 20 x 40 source and
    // is cut back to it.
    const Case cases[] = {
        {"portrait fit: centred columns", &portrait, "--mode fit", {7, 21, 0, 29}},
        {"landscape fit: centred rows", &landscape, "--mode fit", {0, 29, 7, 21}},
        {"portrait cut: fills", &portrait, "--mode cut", {0, 29, 0, 29}},
        {"landscape cut: fills", &landscape, "--mode cut", {0, 29, 0, 29}},
        {"portrait cropped to landscape, fit", &portrait, "--mode fit --crop 0,10,20,10", {0, 29, 7, 21}},
        {"landscape cropped to portrait, fit", &landscape, "--mode fit --crop 30,0,10,20", {7, 21, 0, 29}},
        {"crop clipped to the source, cut", &portrait, "--mode cut --crop 10,30,50,50", {0, 29, 0, 29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path gif = test::TempDir() / "placed.gif";
        const test::CliRun run = test::RunCli("export --width 30 --height 30 -o " + gif.string() + " " + c.options +
                                              " " + c.source->string());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(placementIn(gif), c.expected);
    }
}

TEST(CliEdit, AProjectMovedWithItsFilesSavesTheSameBytes) {
    const fs::path folder = test::TempDir() / "proj";
    fs::create_directories(folder / "media");
    fs::copy_file(numberedClip(), folder / "media" / "clip.mkv");
    fs::copy_file(still("landscape.png", "40x20"), folder / "still.png");
    // The still entry is unchecked, so two frames are written. 70 ms gives 7 cs, and the third
    // entry, having no delay, takes the settings' 90 ms as 9 cs.
    std::ofstream(folder / "p.json") << R"({"loopsmith_project": 1,
        "settings": {"width": 24, "height": 24, "delay_ms": 90, "size_mode": "fit", "crop": {"x": 2, "y": 2, "width": 12, "height": 12}},
        "entries": [{"file": "media/clip.mkv", "frame": 40, "delay_ms": 70},
                    {"file": "still.png", "frame": 0, "checked": false},
                    {"file": "media/clip.mkv", "frame": 2}]})";
    const fs::path first = test::TempDir() / "first.gif", second = test::TempDir() / "second.gif";
    test::CliRun run = test::RunCli("export -o " + first.string() + " --project " + (folder / "p.json").string());
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path moved = test::TempDir() / "proj_moved";
    // Moving the whole folder must not change a byte, so paths resolve from the project file's
    // folder and nothing tied to the old location reaches the output.
    fs::rename(folder, moved);
    run = test::RunCli("export -o " + second.string() + " --project " + (moved / "p.json").string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::ReadFile(first), test::ReadFile(second));
    const test::GiflibFile file = test::DecodeWithGiflib(test::ReadFile(second));
    ASSERT_EQ(file.frames.size(), 2u);
    EXPECT_EQ(file.screenWidth, 24);
    EXPECT_EQ(file.frames[0].delayCs, 7);
    EXPECT_EQ(file.frames[1].delayCs, 9);

    // A file gone from the project is told, and the rest still saved.
    fs::remove(moved / "still.png");
    fs::remove(moved / "media" / "clip.mkv");
    run = test::RunCli("export -o " + second.string() + " --project " + (moved / "p.json").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("clip.mkv"), std::string::npos) << run.err;
}

TEST(CliEdit, BadEditingOptionsAreUsageErrors) {
    const fs::path clip = numberedClip();
    // Each of these is malformed: a zero rate, a negative speed, a three-number crop, a zero-width
    // crop, a non-numeric start, and a project that does not exist. All must exit 2.
    for (const char* options : {"--fps 0", "--speed -1", "--crop 1,2,3", "--crop 0,0,0,5", "--start x",
                                "--project /nonexistent/p.json"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(test::RunCli("frames " + std::string(options) + " " + clip.string()).status, 2);
    }
}

}  // namespace
}  // namespace loopsmith
