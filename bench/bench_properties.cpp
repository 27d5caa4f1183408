// The properties dialog's cost beside the command line's: from the frame
// list's Properties command to the dialog's first paint processed (on Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise), against the wall
// time of `loopsmith-cli info FILE` for the same file and frame, a process
// started and ended. Both read the same parameters, frame count and delay;
// the dialog also builds and paints its window. Target: at most 1.5x. Files:
// a 60 s 320x240 24 fps H.264 clip (made by ffmpeg) and a 500-page TIFF
// (made by libtiff), both made once in the temporary folder. Prints, never
// asserts; best and median of several rounds.

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/options.h"
#include "dialogs/properties_dialog.h"
#include "frames/file_info.h"

namespace {

using namespace loopsmith;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRounds = 7;
constexpr int kTiffPages = 500;
constexpr int kTiffWidth = 320, kTiffHeight = 240;
constexpr double kTarget = 1.5;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fs::path workFolder() {
    const fs::path folder = fs::temp_directory_path() / "loopsmith-bench-properties";
    fs::create_directories(folder);
    return folder;
}

// A file with a ".done" marker beside it was made whole before.
bool madeBefore(const fs::path& path) { return fs::exists(path.string() + ".done"); }
void markMade(const fs::path& path) { std::ofstream(path.string() + ".done") << "ok\n"; }

fs::path makeClip() {
    const fs::path path = workFolder() / "testsrc-320x240-24fps-60s.mp4";
    if (madeBefore(path)) return path;
    std::printf("making (once): %s\n", path.c_str());
    std::fflush(stdout);
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=24:duration=60 "
                                "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" + path.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    markMade(path);
    return path;
}

bool writeTiffPage(TIFF* tiff, int page) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kTiffWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kTiffHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, kTiffPages);
    TIFFSetField(tiff, TIFFTAG_ARTIST, "bench");
    std::vector<uint8_t> row(size_t{kTiffWidth} * 3);
    for (int y = 0; y < kTiffHeight; ++y) {
        for (int x = 0; x < kTiffWidth; ++x) {
            row[size_t(x) * 3] = uint8_t(x + page);
            row[size_t(x) * 3 + 1] = uint8_t(y);
            row[size_t(x) * 3 + 2] = uint8_t(page * 7);
        }
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) return false;
    }
    return TIFFWriteDirectory(tiff) == 1;
}

fs::path makeTiff() {
    const fs::path path = workFolder() / "pages-500.tif";
    if (madeBefore(path)) return path;
    std::printf("making (once): %s\n", path.c_str());
    std::fflush(stdout);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return {};
    bool ok = true;
    for (int page = 0; page < kTiffPages && ok; ++page) ok = writeTiffPage(tiff, page);
    TIFFClose(tiff);
    if (!ok) return {};
    markMade(path);
    return path;
}

struct Times {
    double best = 0, median = 0;
};

Times summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

// The read both share, in this process: what the dialog adds is the rest.
Times coreRead(const fs::path& file, int frame) {
    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        const TFileFrameInfo info = ReadFileFrameInfo(file, frame);
        ms.push_back(msSince(start));
        if (!info.HasImage) return {};
    }
    return summary(ms);
}

Times cliInfo(const fs::path& file, int frame) {
    const std::string command = std::string("'") + LOOPSMITH_BIN_DIR + "/loopsmith-cli' info --frame " +
                                std::to_string(frame) + " '" + file.string() + "' >/dev/null";
    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return {};
        ms.push_back(msSince(start));
    }
    return summary(ms);
}

// Notes the first paint of the properties dialog and closes it then.
struct FirstPaintProbe : QObject {
    Clock::time_point paintedAt;
    bool painted = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (painted || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        auto* dialog = qobject_cast<TFrmPro*>(static_cast<QWidget*>(watched)->window());
        if (!dialog) return false;
        painted = true;
        // The window's children paint in the same pass; the pass is over
        // when the event loop next turns.
        QTimer::singleShot(0, dialog, [this, dialog] {
            paintedAt = Clock::now();
            dialog->reject();
        });
        return false;
    }
};

Times dialogFromCommand(TFrmLoopsmith& window, int entry) {
    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        FirstPaintProbe probe;
        qApp->installEventFilter(&probe);
        window.PreparePopupMenu1(entry);
        const auto start = Clock::now();
        window.PM_Properties->trigger();
        qApp->removeEventFilter(&probe);
        if (!probe.painted) return {};
        ms.push_back(std::chrono::duration<double, std::milli>(probe.paintedAt - start).count());
    }
    return summary(ms);
}

void benchFile(const char* what, const fs::path& file, int entry) {
    if (file.empty()) {
        std::printf("%s: skipped (the file could not be made)\n", what);
        return;
    }
    SetOptionsFilePath(QString::fromStdString((workFolder() / "Options.ini").string()));
    fs::remove(workFolder() / "Options.ini");
    auto window = std::make_unique<TFrmLoopsmith>();
    window->show();
    window->AddFiles({QString::fromStdString(file.string())}, -1);
    while (window->Busy() != TBusyKind::None) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (window->Strip().ImageCount() <= entry) {
        std::printf("%s: skipped (%d entries added)\n", what, window->Strip().ImageCount());
        return;
    }
    const Times dialog = dialogFromCommand(*window, entry);
    const int frame = window->EntryRec(entry).FrameIndex;
    const Times cli = cliInfo(file, frame);
    const Times core = coreRead(file, frame);
    const double ratio = dialog.best / cli.best;
    std::printf("%s\n   Properties to first paint %7.1f ms (median %7.1f)   loopsmith-cli info %7.1f ms "
                "(median %7.1f)   dialog/cli %.2fx (target <= %.1fx: %s)\n",
                what, dialog.best, dialog.median, cli.best, cli.median, ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
    std::printf("   of which the read both share, in process: %7.1f ms (median %7.1f)\n", core.best, core.median);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("the properties dialog on the %s platform, best of %d rounds\n", qgetenv("QT_QPA_PLATFORM").constData(),
                kRounds);
    benchFile("60 s 320x240 MP4, frame 720", makeClip(), 720);
    benchFile("500-page TIFF, page 250", makeTiff(), 250);
    return 0;
}
