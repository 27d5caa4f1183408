// The desktop program's own costs, each beside a peer, on Qt's offscreen
// platform (unless QT_QPA_PLATFORM says otherwise). Prints, never asserts:
//  1. start-up: in a new process, from just before the main window is built
//     (QApplication already made) to its first paint processed, against a
//     bare 782x516 QWidget shown the same way; best of 5 processes each, so
//     whatever the window loads first (fonts, style, skin, language) counts,
//     as it does for a person starting the program;
//  2. adding a 60-second 1280x720 H.264 clip through the window (AddFiles
//     until the add job ends) against `loopsmith-cli frames` on it, target
//     at most 1.1x; the longest gap of a 5 ms timer on the window's thread
//     while adding and while exporting 300 of its frames, target 50 ms;
//  3. preview refresh after a width change on a 1920x1080 frame (the value
//     set and the preview repainted) against one fast linear resample of
//     that frame alone, target at most 2x; inotify counts every open and
//     read of the frame's file during the refreshes: must be 0;
//  4. a strip of 3000 entries: each full repaint while scrolling it from
//     start to end 100 pixels at a time (target at most 16 ms) and resident
//     memory per entry (growth over the add / 3000, target 64 KB);
//  5. playback of 200 frames at a 150 ms setting: each frame's time on
//     screen, from one frameShown to the next, against its due 150 ms;
//     target at most 4 ms off;
//  6. Play on 625 entries of a 640x480 clip: from the click to the first
//     frame on screen (target 200 ms), and the peak growth of resident
//     memory until then and over a loop and a bit, in a new process each:
//     the window as it plays now, against the way it used to (every entry
//     rendered into memory before the first frame) rebuilt from the same
//     job and view.
// They run in the order 1, 3, 2, 4, 5, 6 (the preview on a fresh heap, as a
// person meets it); `bench_app startup preview ...` runs only those named.
// Clips and frames are made once by ffmpeg in the temporary folder.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include "app/jobs/render_job.h"
#include "app/main_window.h"
#include "app/options.h"
#include "app/widgets/image_view_widget.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/spin_edit.h"
#include "app/widgets/thumb_view.h"
#include "imaging/image_proc.h"
#include "render/export.h"
#include "render/frame_render.h"
#include "render/image_view.h"

namespace {

using namespace loopsmith;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kStartupRounds = 5;
constexpr int kAddRounds = 2;
constexpr int kExportFirst = 600, kExportFrames = 300;
constexpr int kRefreshRounds = 15;
constexpr int kStripEntries = 3000, kScrollStep = 100;
constexpr int kPlayFrames = 200, kPlayDelaySetting = 150, kPlayDue = 150;
constexpr double kAddTarget = 1.1, kGapTargetMs = 50, kRefreshTarget = 2.0;
constexpr double kRepaintTargetMs = 16, kEntryTargetKb = 64, kPlayTargetMs = 4;
constexpr int kStartEntries = 625, kStartWidth = 640, kStartHeight = 480, kStartShown = 700;
constexpr double kFirstFrameTargetMs = 200;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the calling thread: on a shared machine it tells work
// from waiting for a core.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

const char* verdict(double value, double target) { return value <= target ? "met" : "MISSED"; }

fs::path workFolder() {
    const fs::path folder = fs::temp_directory_path() / "loopsmith-bench-app";
    fs::create_directories(folder);
    return folder;
}

// Made once: a file with a ".done" marker beside it is reused.
fs::path makeOnce(const fs::path& path, const std::string& ffmpegArguments) {
    const fs::path done = path.string() + ".done";
    if (fs::exists(done)) return path;
    const std::string command = "ffmpeg -nostdin -v error -y " + ffmpegArguments + " '" + path.string() + "'";
    std::printf("making (once): %s\n", path.c_str());
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) return {};
    std::ofstream(done) << "ok\n";
    return path;
}

fs::path makeClip(const fs::path& path, int width, int height, int rate, int seconds) {
    return makeOnce(path, "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                              " -c:v libx264 -preset veryfast -pix_fmt yuv420p");
}

double residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6);
    return 0;
}

// The longest wait between two ticks of a 5 ms timer, and when it ended.
struct TimerGap {
    double longestMs = 0;
    double atMs = 0;     // end of the longest gap, from the start of the run
    double totalMs = 0;  // length of the run
};

// Runs the event loop until `done` holds (checked every 5 ms) or the
// seconds run out, watching the timer's gaps.
TimerGap runUntil(const std::function<bool()>& done, double seconds) {
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0, at = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > longest) longest = now - last, at = now;
        last = now;
        if (done() || now > static_cast<qint64>(seconds * 1e9)) loop.quit();
    });
    tick.start(5);
    loop.exec();
    return {static_cast<double>(longest) / 1e6, static_cast<double>(at) / 1e6,
            static_cast<double>(clock.nsecsElapsed()) / 1e6};
}

void printGap(const char* during, const TimerGap& gap) {
    std::printf("   longest 5 ms timer gap while %s %6.1f ms, ending %.0f ms into %.0f ms (target <= %.0f ms: %s)\n",
                during, gap.longestMs, gap.atMs, gap.totalMs, kGapTargetMs, verdict(gap.longestMs, kGapTargetMs));
}

// No long work runs and the preview's frame has arrived.
bool idle(const TFrmLoopsmith& window) { return window.Busy() == TBusyKind::None && !window.PreviewLoading(); }

// A main window as the program makes one, its options kept in the bench's
// folder so a run leaves the program's own options alone.
std::unique_ptr<TFrmLoopsmith> newWindow() {
    SetOptionsFilePath(QString::fromStdString((workFolder() / "Options.ini").string()));
    fs::remove(workFolder() / "Options.ini");
    auto window = std::make_unique<TFrmLoopsmith>();
    window->show();
    runUntil([] { return true; }, 1);
    return window;
}

TimerGap addThroughWindow(TFrmLoopsmith& window, const fs::path& file) {
    window.AddFiles({QString::fromStdString(file.string())}, -1);
    return runUntil([&] { return idle(window); }, 900);
}

// --- 1. Start-up ---

struct PaintProbe : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// In a child process: milliseconds from before the window is built to its
// first paint processed, then the steady clock's reading at that paint (the
// clock is the system's monotonic one, shared with the parent that started
// the process).
int startupChild(int argc, char** argv, bool mainWindow) {
    QApplication app(argc, argv);
    SetOptionsFilePath(QString::fromStdString((workFolder() / "Options-startup.ini").string()));
    const auto start = Clock::now();
    std::unique_ptr<QWidget> window;
    if (mainWindow) {
        window = std::make_unique<TFrmLoopsmith>();
    } else {
        window = std::make_unique<QWidget>();
        window->resize(TFrmLoopsmith::kWidth, TFrmLoopsmith::kHeight);
    }
    PaintProbe probe;
    window->installEventFilter(&probe);
    window->show();
    while (!probe.painted) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const auto painted = Clock::now();
    std::printf("%.3f %lld\n", std::chrono::duration<double, std::milli>(painted - start).count(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           painted.time_since_epoch()).count()));
    return 0;
}

struct TStartupTimes {
    double built = 1e9;     // from building the window to its first paint
    double launched = 1e9;  // from starting the process to the window's first paint
};

TStartupTimes bestStartup(const char* kind) {
    std::string command = fs::read_symlink("/proc/self/exe").string();
    command = "'" + command + "' --startup " + kind;
    TStartupTimes best;
    for (int round = 0; round < kStartupRounds; ++round) {
        const auto launch = Clock::now();
        FILE* child = popen(command.c_str(), "r");
        if (!child) return best;
        double ms = 0;
        long long paintedNs = 0;
        if (std::fscanf(child, "%lf %lld", &ms, &paintedNs) == 2) {
            best.built = std::min(best.built, ms);
            const auto painted = Clock::time_point(std::chrono::nanoseconds(paintedNs));
            best.launched = std::min(best.launched, std::chrono::duration<double, std::milli>(painted - launch).count());
        }
        pclose(child);
    }
    return best;
}

// A user's start-up runs from launching the program (loading Qt, the
// platform plugin and fonts included) to the painted window; the window's own
// share is printed beside it.
void benchStartup() {
    const TStartupTimes window = bestStartup("window");
    const TStartupTimes bare = bestStartup("bare");
    std::printf("1. start-up, launch to the first paint   main window %7.1f ms   bare QWidget %7.1f ms   "
                "window/bare %.2fx (target <= 1.5x; best of %d processes each)\n",
                window.launched, bare.launched, window.launched / bare.launched, kStartupRounds);
    std::printf("   building the window to its first paint   main window %7.1f ms   bare QWidget %7.1f ms   "
                "window/bare %.2fx\n",
                window.built, bare.built, window.built / bare.built);
}

// --- 2. Adding a clip and exporting from it ---

double cliFrames(const fs::path& clip) {
    const std::string command = std::string("'") + LOOPSMITH_BIN_DIR + "/loopsmith-cli' frames '" + clip.string() +
                                "' >/dev/null";
    double best = 1e9;
    for (int round = 0; round < kAddRounds; ++round) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return 0;
        best = std::min(best, msSince(start));
    }
    return best;
}

double exportDirect(const fs::path& clip, const TExportSettings& settings) {
    std::vector<TFrameListEntry> list;
    for (int j = kExportFirst; j < kExportFirst + kExportFrames; ++j) {
        TFrameListEntry entry;
        entry.FullPath = clip.string();
        entry.Rec.FrameIndex = j;
        list.push_back(entry);
    }
    TImageView view;
    const auto start = Clock::now();
    ExportGif(list, workFolder() / "direct.gif", settings, view);
    return msSince(start);
}

void benchClip() {
    const fs::path clip = makeClip(fs::temp_directory_path() / "loopsmith-bench-720p30-60s.mp4", 1280, 720, 30, 60);
    if (clip.empty()) {
        std::printf("2. skipped (ffmpeg with libx264 is needed to make the clip)\n");
        return;
    }
    double added = 1e9;
    TimerGap addGap;
    int entries = 0;
    std::unique_ptr<TFrmLoopsmith> window;
    for (int round = 0; round < kAddRounds; ++round) {
        window = newWindow();
        const TimerGap gap = addThroughWindow(*window, clip);
        added = std::min(added, gap.totalMs);
        if (gap.longestMs > addGap.longestMs) addGap = gap;
        entries = window->Strip().ImageCount();
    }
    const double cli = cliFrames(clip);
    std::printf("2. add a 60 s 1280x720 clip   window %8.1f ms (%d entries)   loopsmith-cli frames %8.1f ms   "
                "window/cli %.2fx (target <= %.1fx: %s)\n",
                added, entries, cli, added / cli, kAddTarget, verdict(added / cli, kAddTarget));
    printGap("adding", addGap);
    {
        // What the preview's worker does when the add ends: the clip's
        // first frame read.
        TImageView view;
        const auto start = Clock::now();
        LoadSourceFrame(view, clip, 0);
        std::printf("   for comparison: reading the clip's first frame on a fresh view %6.1f ms\n", msSince(start));
    }

    for (int i = 0; i < window->Strip().ImageCount(); ++i)
        window->EntryRec(i).Checked = i >= kExportFirst && i < kExportFirst + kExportFrames;
    const TExportSettings settings = window->CurrentSettings();
    const fs::path output = workFolder() / "window.gif";
    fs::remove(output);
    window->SaveTo(QString::fromStdString(output.string()));
    const TimerGap exportGap = runUntil([&] { return idle(*window); }, 900);
    const double exported = exportGap.totalMs;
    const double direct = exportDirect(clip, settings);
    std::printf("   export %d of its frames at %dx%d   window %8.1f ms   ExportGif alone %8.1f ms   window/alone %.2fx\n",
                kExportFrames, settings.Width, settings.Height, exported, direct, exported / direct);
    printGap("exporting", exportGap);
}

// --- 3. Preview refresh ---

// Counts opens and reads of one file while it lives.
class FileReadCounter {
public:
    explicit FileReadCounter(const fs::path& file) : m_fd(inotify_init1(IN_NONBLOCK)) {
        if (m_fd >= 0) inotify_add_watch(m_fd, file.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FileReadCounter() {
        if (m_fd >= 0) close(m_fd);
    }
    FileReadCounter(const FileReadCounter&) = delete;
    FileReadCounter& operator=(const FileReadCounter&) = delete;
    bool Valid() const { return m_fd >= 0; }
    // Events since the last call.
    int Take() {
        int events = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n; ++events)
                at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + at)->len);
        return events;
    }

private:
    int m_fd;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void benchPreview() {
    const fs::path frame = makeOnce(workFolder() / "frame-1920x1080.png",
                                    "-f lavfi -i testsrc2=size=1920x1080 -frames:v 1");
    if (frame.empty()) {
        std::printf("3. skipped (ffmpeg is needed to make the frame)\n");
        return;
    }
    auto window = newWindow();
    addThroughWindow(*window, frame);
    const int height = window->SpinEditHeight->value();

    FileReadCounter reads(frame);
    reads.Take();
    std::vector<double> refresh;
    for (int round = 0; round < kRefreshRounds; ++round) {
        const int width = 300 + round;  // each a new size, so nothing is skipped
        const auto start = Clock::now();
        window->SpinEditWidth->setValue(width);
        window->PreviewView->repaint();
        refresh.push_back(msSince(start));
    }
    const int fileReads = reads.Take();

    TImageView view;
    LoadSourceFrame(view, frame, 0);
    std::vector<double> resample;
    for (int round = 0; round < kRefreshRounds; ++round) {
        const auto start = Clock::now();
        const TRaster scaled = ResampleFastLinear(view.Bitmap(), 300 + round, height);
        resample.push_back(msSince(start));
    }
    const double ours = median(refresh), peer = median(resample);
    std::printf("3. preview refresh after a width change, 1920x1080 frame   refresh %6.2f ms   one resample %6.2f ms   "
                "refresh/resample %.2fx (target <= %.1fx: %s; medians of %d)\n",
                ours, peer, ours / peer, kRefreshTarget, verdict(ours / peer, kRefreshTarget), kRefreshRounds);
    if (reads.Valid())
        std::printf("   reads of the frame's file during the refreshes (inotify opens and reads): %d (must be 0: %s)\n",
                    fileReads, fileReads == 0 ? "met" : "MISSED");
    else
        std::printf("   reads of the frame's file: not counted (inotify unavailable)\n");
}

// --- 4. A strip of 3000 entries ---

void benchStrip() {
    // 100 s at 30 frames per second: 3000 frames.
    const fs::path clip = makeClip(workFolder() / "clip-160x120-3000.mp4", 160, 120, 30, kStripEntries / 30);
    if (clip.empty()) {
        std::printf("4. skipped (ffmpeg with libx264 is needed to make the clip)\n");
        return;
    }
    auto window = newWindow();
    const double before = residentKb();
    addThroughWindow(*window, clip);
    runUntil([] { return true; }, 1);
    const int entries = window->Strip().ImageCount();
    const double perEntry = (residentKb() - before) / std::max(entries, 1);

    TThumbView& strip = *window->ThumbView;
    std::vector<double> repaints;
    double longestCpu = 0;
    for (int position = 0;; position += kScrollStep) {
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        strip.SetHorizontalScrollPosition(position);
        strip.viewport()->repaint();
        repaints.push_back(msSince(start));
        longestCpu = std::max(longestCpu, threadCpuMs() - cpuStart);
        if (strip.HorizontalScrollPosition() < position) break;  // the end is reached
    }
    const double longest = *std::max_element(repaints.begin(), repaints.end());
    const double mean = std::accumulate(repaints.begin(), repaints.end(), 0.0) / repaints.size();
    const auto over = std::count_if(repaints.begin(), repaints.end(), [](double ms) { return ms > kRepaintTargetMs; });
    std::printf("4. strip of %d entries, %zu repaints scrolling %d px at a time   max %6.2f ms   mean %6.2f ms   "
                "first %.2f ms   %td over %.0f ms (target <= %.0f ms: %s)\n",
                entries, repaints.size(), kScrollStep, longest, mean, repaints.front(), over, kRepaintTargetMs,
                kRepaintTargetMs, verdict(longest, kRepaintTargetMs));
    std::printf("   longest repaint in processor time of the window's thread %6.2f ms\n", longestCpu);
    std::printf("   resident memory per entry %6.1f KB (target <= %.0f KB: %s)\n", perEntry, kEntryTargetKb,
                verdict(perEntry, kEntryTargetKb));
}

// --- 5. Playback timing ---

void benchPlayback() {
    // 20 s at 10 frames per second: 200 frames.
    const fs::path clip = makeClip(workFolder() / "clip-320x240-200.mp4", 320, 240, 10, kPlayFrames / 10);
    if (clip.empty()) {
        std::printf("5. skipped (ffmpeg with libx264 is needed to make the clip)\n");
        return;
    }
    auto window = newWindow();
    addThroughWindow(*window, clip);
    window->SpinEditDelayTime->setValue(kPlayDelaySetting);

    std::vector<qint64> shown;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(window->DemoView, &TPlaybackView::frameShown, window.get(),
                     [&](int) { shown.push_back(clock.nsecsElapsed()); });
    window->BtnPlayClick();
    runUntil([&] { return static_cast<int>(shown.size()) > kPlayFrames; }, kPlayFrames * kPlayDue / 1000.0 + 120);
    window->BtnPlayClick();

    if (static_cast<int>(shown.size()) <= kPlayFrames) {
        std::printf("5. playback: only %zu frames were shown\n", shown.size());
        return;
    }
    double worst = 0, sum = 0;
    for (int k = 1; k <= kPlayFrames; ++k) {
        const double onScreen = static_cast<double>(shown[k] - shown[k - 1]) / 1e6;
        worst = std::max(worst, std::abs(onScreen - kPlayDue));
        sum += onScreen;
    }
    const double drift = static_cast<double>(shown[kPlayFrames] - shown[0]) / 1e6 - kPlayFrames * kPlayDue;
    std::printf("5. playback of %d frames at a %d ms setting   mean time on screen %6.2f ms against %d ms due   "
                "max deviation %5.2f ms (target <= %.0f ms: %s)   drift over the loop %+.2f ms\n",
                kPlayFrames, kPlayDelaySetting, sum / kPlayFrames, kPlayDue, worst, kPlayTargetMs,
                verdict(worst, kPlayTargetMs), drift);
}

// --- 6. Play to the first frame ---

double peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
    return 0;
}

// The peak from here on; false when the system cannot reset it.
bool resetPeakResident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// Every entry rendered into memory first, reduced to the cell on the
// window's thread as it arrived, and played once the last was in.
struct TOldPlayback {
    TOldPlayback(TFrmLoopsmith& window, const TExportSettings& settings) : view(window.PanelBk) {
        const QRect place = PlaceDemoViewRect(window.PanelBk->contentsRect().size(), settings.Width, settings.Height);
        view.setGeometry(place);
        view.SetCellSize(place.width() - 1, place.height() - 1);
        std::vector<TFrameListEntry> checked;
        for (TFrameListEntry& entry : window.FrameList())
            if (entry.Rec.Checked) checked.push_back(std::move(entry));
        job = std::make_unique<TRenderJob>(std::move(checked), settings);
        job->SetCacheLimits({int64_t{1} << 50, 1 << 30});
        QObject::connect(job.get(), &TRenderJob::FrameRendered, &view,
                         [this](int, const QImage& image, int delayMs) { view.AppendFrame(image, delayMs); });
        QObject::connect(job.get(), &TRenderJob::Finished, &view, [this] {
            view.SetLooping(true);
            view.SetVisibleFrame(0);
            view.SetPlaying(true);
        });
        view.show();
    }

    TPlaybackView view;
    std::unique_ptr<TRenderJob> job;
};

// In a child process: the clip added, then Play at a 10 ms setting; prints
// ms to the first frame, KB of peak growth until then and until kStartShown
// frames were shown, the frames shown, the entries, whether the peak could
// be reset, and ms from the first frame shown to the last.
int playStartChild(int argc, char** argv, bool oldWay, const fs::path& clip) {
    QApplication app(argc, argv);
    auto window = newWindow();
    addThroughWindow(*window, clip);
    window->SpinEditWidth->setValue(kStartWidth);
    window->SpinEditHeight->setValue(kStartHeight);
    window->SpinEditDelayTime->setValue(10);
    runUntil([&] { return idle(*window); }, 60);

    std::vector<qint64> shown;
    QElapsedTimer clock;
    double peakAtFirst = 0;
    const auto watch = [&](TPlaybackView* view) {
        QObject::connect(view, &TPlaybackView::frameShown, window.get(), [&] {
            shown.push_back(clock.nsecsElapsed());
            if (shown.size() == 1) peakAtFirst = peakResidentKb();
        });
    };
    std::unique_ptr<TOldPlayback> old;
    const bool reset = resetPeakResident();
    const double base = residentKb();
    clock.start();
    if (oldWay) {
        old = std::make_unique<TOldPlayback>(*window, window->CurrentSettings());
        watch(&old->view);
        old->job->Start();
    } else {
        watch(window->DemoView);
        window->BtnPlayClick();
    }
    runUntil([&] { return static_cast<int>(shown.size()) >= kStartShown; }, 120);
    const double peakOverLoop = peakResidentKb();
    std::printf("%.3f %.0f %.0f %zu %d %d %.3f\n", shown.empty() ? -1.0 : static_cast<double>(shown[0]) / 1e6,
                reset ? peakAtFirst - base : peakAtFirst, reset ? peakOverLoop - base : peakOverLoop, shown.size(),
                window->Strip().ImageCount(), reset ? 1 : 0,
                shown.empty() ? 0.0 : static_cast<double>(shown.back() - shown.front()) / 1e6);
    std::fflush(stdout);
    // Straight out: tearing the window down is not what is measured.
    std::_Exit(0);
}

void benchPlayStart() {
    const fs::path clip = makeClip(workFolder() / "clip-640x480-625.mp4", kStartWidth, kStartHeight, 25,
                                   kStartEntries / 25);
    if (clip.empty()) {
        std::printf("6. skipped (ffmpeg with libx264 is needed to make the clip)\n");
        return;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const char* way : {"old", "new"}) {
        const std::string command = "'" + self + "' --playstart " + way + " '" + clip.string() + "'";
        FILE* child = popen(command.c_str(), "r");
        if (!child) return;
        double firstMs = 0, toFirstKb = 0, overLoopKb = 0, playedMs = 0;
        int frames = 0, entries = 0, reset = 0;
        const bool read = std::fscanf(child, "%lf %lf %lf %d %d %d %lf", &firstMs, &toFirstKb, &overLoopKb, &frames,
                                      &entries, &reset, &playedMs) == 7;
        pclose(child);
        if (!read) {
            std::printf("6. play start (%s way): the child printed nothing\n", way);
            continue;
        }
        const bool now = std::strcmp(way, "new") == 0;
        std::printf("6. Play on %d entries of %dx%d, %s way   first frame after %8.1f ms%s   peak memory growth "
                    "%7.1f MB until it, %7.1f MB over %d frames shown%s\n",
                    entries, kStartWidth, kStartHeight, now ? "new" : "old", firstMs,
                    now ? (firstMs <= kFirstFrameTargetMs ? " (target <= 200 ms: met)" : " (target <= 200 ms: MISSED)")
                        : "",
                    toFirstKb / 1024, overLoopKb / 1024, frames, reset ? "" : " (absolute peaks: no reset)");
        // Frames the renderer could not keep up with were waited for, not skipped.
        std::printf("   those %d frames took %.0f ms against %d ms due\n", frames, playedMs, (frames - 1) * 10);
    }
}

// The offscreen platform cannot shape windows and has no runtime folder;
// its notices about that would bury the results.
QtMessageHandler g_platformHandler = nullptr;

void quietPlatformNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("window masks")) || message.contains(QLatin1String("XDG_RUNTIME_DIR"))) return;
    if (g_platformHandler) g_platformHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    g_platformHandler = qInstallMessageHandler(quietPlatformNotices);
    if (argc > 2 && std::strcmp(argv[1], "--startup") == 0)
        return startupChild(argc, argv, std::strcmp(argv[2], "window") == 0);
    if (argc > 3 && std::strcmp(argv[1], "--playstart") == 0)
        return playStartChild(argc, argv, std::strcmp(argv[2], "old") == 0, argv[3]);

    QApplication app(argc, argv);
    // `bench_app NAME...` runs only those parts, for profiling one of them.
    const std::vector<std::pair<const char*, void (*)()>> parts = {
        // The preview first, on a fresh heap, as a person meets it.
        {"startup", benchStartup}, {"preview", benchPreview},   {"clip", benchClip},
        {"strip", benchStrip},     {"playback", benchPlayback}, {"playstart", benchPlayStart},
    };
    std::printf("the desktop program on the %s platform\n", qgetenv("QT_QPA_PLATFORM").constData());
    for (const auto& [name, run] : parts) {
        const bool asked = std::any_of(argv + 1, argv + argc, [&](const char* a) { return std::strcmp(a, name) == 0; });
        if (argc == 1 || asked) run();
    }
    return 0;
}
