// The file-size limit and the window's size estimate, on three inputs of
// 300 entries at 640x480 made once by ffmpeg in /tmp/loopsmith-bench-size:
// video frames (testsrc2 as H.264, one entry per frame), photographs (a
// noisy zooming fractal, one JPEG file per entry) and a screen recording
// (text typed into a window, a pointer moving over it; PNG files).
//  1. the estimate: EstimateGifSize on a fresh view, as the window's
//     refresh runs it, against 300 ms, and its error against the file
//     ExportGif saves, against 15 %; in standard and high quality;
//  2. the search: ExportGifWithinSize to a limit of 70 % and of 35 % of the
//     plain file against one ExportGif with the settings it chose: target
//     at most 4x. Each row also says whether the file kept to the limit and
//     used at least 85 % of it ("short" when not, which is right where no
//     setting the search may choose makes a file that large).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "filesize/size_estimate.h"
#include "filesize/size_limit.h"
#include "render/export.h"
#include "render/frame_render.h"
#include "render/image_view.h"
#include "imaging/image_proc.h"

namespace {

using namespace loopsmith;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kRoot = fs::temp_directory_path() / "loopsmith-bench-size";
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kEntries = 300, kWidth = 640, kHeight = 480;
constexpr double kEstimateMs = 300, kEstimateError = 0.15, kSearchTarget = 4.0, kFull = 0.85;
constexpr int kEstimateRounds = 3;

std::string quote(const fs::path& path) { return "'" + path.string() + "'"; }
int run(const std::string& command) { return std::system(("ffmpeg -nostdin -v error -y " + command).c_str()); }

// Processor time of this process, all its threads; on a shared machine it
// says more than the wall clock.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Input {
    std::string name;
    std::vector<TFrameListEntry> list;
    int32_t delayMs = 40;
};

// Makes the files once; `done` marks a complete set.
bool made(const fs::path& dir, const std::string& command) {
    if (fs::exists(dir / "done")) return true;
    fs::create_directories(dir);
    if (run(command) != 0) return false;
    std::ofstream(dir / "done") << "\n";
    return true;
}

std::vector<TFrameListEntry> numberedFiles(const fs::path& dir, const char* extension) {
    std::vector<TFrameListEntry> list;
    for (int i = 1; i <= kEntries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d.%s", i, extension);
        list.push_back(TFrameListEntry{(dir / name).string(), name, {}});
    }
    return list;
}

Input videoInput() {
    const fs::path dir = kRoot / "video";
    const fs::path clip = dir / "clip.mp4";
    if (!made(dir, "-f lavfi -i testsrc2=s=640x480:r=25 -frames:v " + std::to_string(kEntries) +
                       " -c:v libx264 -preset veryfast -pix_fmt yuv420p " + quote(clip)))
        return {};
    Input input{"video (testsrc2, H.264)", {}, 40};
    for (int n = 0; n < kEntries; ++n)
        input.list.push_back(TFrameListEntry{clip.string(), "clip.mp4", {true, n, {}, {}}});
    return input;
}

Input photoInput() {
    const fs::path dir = kRoot / "photos";
    // Every 4th frame of a zoom, with film grain: each entry a picture of its own.
    if (!made(dir, "-f lavfi -i mandelbrot=s=640x480:r=25"
                   " -vf \"select='not(mod(n\\,4))',setpts=N/25/TB,noise=alls=8:allf=t\""
                   " -frames:v " + std::to_string(kEntries) + " -q:v 3 " + quote(dir / "%03d.jpg")))
        return {};
    return {"photos (JPEG files)", numberedFiles(dir, "jpg"), 200};
}

// Lines of text appear one by one in a window while the pointer moves.
std::string typingGraph() {
    std::string graph =
        "color=c=0x3a6ea5:s=640x480:r=25,drawbox=x=40:y=40:w=560:h=400:c=0xf0f0f0:t=fill,"
        "drawbox=x=41:y=41:w=558:h=27:c=0x2b579a:t=fill";
    const char* words[] = {"Shopping list for the weekend", "bread, butter and two kinds of cheese",
                           "apples (green), pears, a melon", "coffee beans 500 g, medium roast",
                           "Call the garage about the brake pads", "Meeting moved to Thursday, room B",
                           "Remember to back up the photo library", "Done so far 3 of 7 items"};
    int i = 0;
    for (const char* line : words) {
        graph += std::string(",drawtext=fontfile=") + kFont + ":fontsize=14:fontcolor=0x202020:x=58:y=" +
                 std::to_string(90 + 30 * i) + ":text='" + line + "':enable='gte(n," + std::to_string(20 + 35 * i) +
                 ")'";
        ++i;
    }
    return graph + "[bg];color=c=black:s=10x16[p];[bg][p]overlay=x='100+1.5*n':y='400-n'";
}

Input screenInput() {
    const fs::path dir = kRoot / "screen";
    if (!made(dir, "-f lavfi -i \"" + typingGraph() + "\" -frames:v " + std::to_string(kEntries) + " " +
                       quote(dir / "%03d.png")))
        return {};
    return {"screen recording (PNG files)", numberedFiles(dir, "png"), 40};
}

TExportSettings settingsFor(const Input& input, TGifQuality quality) {
    TExportSettings s;
    s.Width = kWidth;
    s.Height = kHeight;
    s.DelayMs = input.delayMs;
    s.SizeMode = smStretch;
    s.Encode.Quality = quality;
    return s;
}

struct Export {
    double seconds = 0;
    int64_t bytes = 0;
};

Export exportOnce(const std::vector<TFrameListEntry>& list, const TExportSettings& s) {
    const fs::path out = kRoot / "out.gif";
    TImageView view;
    const auto start = Clock::now();
    ExportGif(list, out, s, view);
    Export e{secondsSince(start), static_cast<int64_t>(fs::file_size(out))};
    fs::remove(out);
    return e;
}

// The strip's thumbnails, which the window has for every entry: each
// entry reduced into the 120 x 120 box.
std::vector<TRaster> thumbnailsOf(const std::vector<TFrameListEntry>& list) {
    std::vector<TRaster> thumbs;
    TImageView view;
    for (const TFrameListEntry& e : list) {
        LoadSourceFrame(view, e.FullPath, e.Rec.FrameIndex);
        const TRaster& frame = view.Bitmap();
        const double fit = std::min(120.0 / frame.Width(), 120.0 / frame.Height());
        thumbs.push_back(ResampleFastLinear(frame, std::max(1, int(frame.Width() * fit)),
                                            std::max(1, int(frame.Height() * fit))));
    }
    return thumbs;
}

struct Timing {
    double wall = 1e9, cpu = 1e9;
};
template <class Fn>
void timeBest(Timing& t, Fn fn) {
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    fn();
    t.wall = std::min(t.wall, secondsSince(start));
    t.cpu = std::min(t.cpu, cpuSeconds() - cpuStart);
}

// The first estimate on a fresh view (every sampled entry rendered), and a
// refresh after a setting changed (the window keeps its estimator: only the
// encoding runs again).
void benchEstimate(const Input& input, TGifQuality quality, const char* qualityName, const Export& saved,
                   const std::vector<TRaster>& thumbs) {
    const TExportSettings s = settingsFor(input, quality);
    const TThumbnailOf thumbnailOf = [&](size_t i) { return &thumbs[i]; };
    Timing first, refresh;
    TSizeEstimate estimate;
    for (int round = 0; round < kEstimateRounds; ++round) {
        TImageView view;
        TSizeEstimator estimator(view);
        const int32_t sample = QuickSampleFrames(s.Encode);
        timeBest(first, [&] { estimate = estimator.Estimate(input.list, s, sample, nullptr, thumbnailOf); });
        TExportSettings other = s;
        other.Encode.Colors = 128;
        estimator.Estimate(input.list, other, sample, nullptr, thumbnailOf);
        timeBest(refresh, [&] { estimator.Estimate(input.list, s, sample, nullptr, thumbnailOf); });
    }
    const double error = static_cast<double>(estimate.Bytes) / static_cast<double>(saved.bytes) - 1;
    std::printf("   %-8s first estimate %6.1f ms (processor %6.1f ms)   refresh %6.1f ms (processor %6.1f ms)   "
                "target <= %.0f ms: %s\n",
                qualityName, first.wall * 1e3, first.cpu * 1e3, refresh.wall * 1e3, refresh.cpu * 1e3, kEstimateMs,
                refresh.wall * 1e3 <= kEstimateMs ? "met" : "MISSED");
    std::printf("            %s from %d of %d entries, saved %s: %+5.1f %% (target within %.0f %%: %s)\n",
                FormatFileSize(estimate.Bytes).c_str(), estimate.SampledFrames, estimate.Frames,
                FormatFileSize(saved.bytes).c_str(), error * 100, kEstimateError * 100,
                std::abs(error) <= kEstimateError ? "met" : "MISSED");
}

void benchSearch(const Input& input, const Export& plain, double share) {
    const TExportSettings s = settingsFor(input, TGifQuality::Standard);
    const auto limit = static_cast<int64_t>(static_cast<double>(plain.bytes) * share);
    const fs::path out = kRoot / "limited.gif";
    TImageView view;
    const auto start = Clock::now();
    const TSizeLimitResult result = ExportGifWithinSize(input.list, out, s, limit, view);
    const double search = secondsSince(start);
    fs::remove(out);
    if (!result.Written) {
        std::printf("   limit %3.0f %% (%s): not written: %s\n", share * 100, FormatFileSize(limit).c_str(),
                    result.Reason.c_str());
        return;
    }
    const Export chosen = exportOnce(result.List, result.Settings);
    const double ratio = search / chosen.seconds;
    const double used = static_cast<double>(result.Bytes) / static_cast<double>(limit);
    std::printf("   limit %3.0f %% (%s): %s; %d full exports\n", share * 100, FormatFileSize(limit).c_str(),
                result.Summary.c_str(), result.FullExports);
    // Below 85 % is right where no setting the search may choose makes a
    // file of 85 to 100 %; this program cannot tell, so it says "short".
    std::printf("      search %8.1f ms   one export at those settings %8.1f ms   search/export %.2fx "
                "(target <= %.1fx: %s)   file %.1f %% of the limit (target 85..100 %% where reachable: %s)\n",
                search * 1e3, chosen.seconds * 1e3, ratio, kSearchTarget, ratio <= kSearchTarget ? "met" : "MISSED",
                used * 100, used > 1.0 ? "OVER" : used >= kFull ? "met" : "short");
}

}  // namespace

int main(int argc, char** argv) {
    // `bench_size_limit estimate` leaves the searches out.
    const bool estimateOnly = argc > 1 && std::strcmp(argv[1], "estimate") == 0;
    std::printf("inputs: %d entries at %dx%d, made once in %s\n", kEntries, kWidth, kHeight, kRoot.c_str());
    for (const Input& input : {videoInput(), photoInput(), screenInput()}) {
        if (input.list.empty()) {
            std::printf("bench_size_limit: an input could not be made (ffmpeg with libx264 and drawtext is needed)\n");
            return 0;
        }
        std::printf("== %s\n", input.name.c_str());
        const Export standard = exportOnce(input.list, settingsFor(input, TGifQuality::Standard));
        const Export high = exportOnce(input.list, settingsFor(input, TGifQuality::High));
        std::printf("   plain export: standard %s in %.1f ms, high %s in %.1f ms\n",
                    FormatFileSize(standard.bytes).c_str(), standard.seconds * 1e3, FormatFileSize(high.bytes).c_str(),
                    high.seconds * 1e3);
        const std::vector<TRaster> thumbs = thumbnailsOf(input.list);
        benchEstimate(input, TGifQuality::Standard, "standard", standard, thumbs);
        benchEstimate(input, TGifQuality::High, "high", high, thumbs);
        if (!estimateOnly)
            for (double share : {0.70, 0.35}) benchSearch(input, standard, share);
    }
    return 0;
}
