// GIF quality side by side: loopsmith-cli's export settings against FFmpeg's
// two-pass palette, gifsicle -O3 and gifski, on three 100-frame inputs made
// here (a synthetic pattern, panned and zoomed photographs, a screencast).
// Prints each output's size, the mean and minimum PSNR of its composed
// frames against the source frames (RGB, 8-bit) and the wall time, then the
// quality targets with PASS or FAIL. With BENCH_QUALITY_OURS=1 only our own
// rows run: quick to compare encoder changes, no targets met or missed.
// BENCH_QUALITY_EXTRA="--quality high --lossy 20;--colors 64" adds a row of
// ours for each set of flags.
//
// Everything is made in /tmp/loopsmith-bench-quality: the source frames as
// PNG, the photographs from a Debian wallpaper package (apt-get download and
// dpkg -x there, nothing installed), gifski from npm. A missing peer or an
// export flag this loopsmith-cli does not know yet prints "n/a" for its row.

#include <gif_lib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every input, output, log and downloaded tool lives under this one folder. Generated frames are
// kept between runs behind "done" markers, so only the first run pays for making them.
const fs::path kRoot = fs::temp_directory_path() / "loopsmith-bench-quality";
// Used only in the printed header. The real frame count comes from the "-frames:v 100" arguments,
// the two 50-frame clips and finishFrames' check for 00100.png.
constexpr int kFrames = 100;
// imageAtSourceFrame places source frame i at time i * kFrameCs centiseconds, so frame 10 falls at
// 40 cs. Our rows' "--delay 40" and the peers' 25 fps both give this spacing.
constexpr int kFrameCs = 4;  // 25 frames a second, the 40 ms every row asks for
// Identical frames would make the mean infinite; 100 dB stands for "exact".
constexpr double kPsnrCap = 100;
// The same path goes to ImageMagick's -font and to FFmpeg drawtext's fontfile, so the window title
// and the typed lines share one face.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Pinned in three places: the npm install, the "--version" check that accepts an installed binary,
// and the row name that findRow matches by prefix.
const char* kGifskiVersion = "1.7.1";

// Single quotes make the shell that std::system starts take the path as one word, spaces included.
std::string quote(const fs::path& path) { return "'" + path.string() + "'"; }

// The command's exit status, its output going to `log`; -1 when it did not exit.
int run(const std::string& command, const fs::path& log = kRoot / "commands.log") {
    // The braces group the whole command, pipes and "&&" chains included, so one redirection
    // catches all of it. Stdin from /dev/null keeps any tool from waiting on the terminal. Output
    // is appended, so callers that want a fresh log remove it first.
    const int status = std::system(("{ " + command + "; } </dev/null >>" + quote(log) + " 2>&1").c_str());
    // std::system gives -1 when no shell could be started. WIFEXITED is false when the command was
    // ended by a signal. Both cases map to -1; otherwise the exit code passes through.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shell builtin "command -v" exits 0 only when the name resolves to something runnable.
bool hasCommand(const std::string& name) { return run("command -v " + name) == 0; }

// A missing or unreadable file yields an empty string, because the failed stream supplies no
// characters.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------- inputs

struct Input {
    // Names the output folder and the row set, and printTargets checks it to add the
    // screencast-only target.
    std::string name;
    // Numbered from 00001, the way FFmpeg's image2 muxer writes "%05d.png" by default, so the same
    // pattern reads the files back.
    fs::path frames;  // 00001.png ... 00100.png
    // Must equal the GIF's logical screen. scoreGif rejects any other size, and width * height * 3
    // is the byte size of one source frame.
    int width = 0, height = 0;
    std::string note;  // where the pictures come from
};

// The marker exists only once finishFrames has seen the last frame, so an interrupted generation
// is redone on the next run.
bool framesReady(const fs::path& dir) { return fs::exists(dir / "done"); }

// Checks only for the last file. When it is absent no marker is written and the caller's return
// value is ignored, so the frames are tried again next time.
bool finishFrames(const fs::path& dir) {
    if (!fs::exists(dir / "00100.png")) return false;
    std::ofstream(dir / "done") << "\n";
    return true;
}

Input makeSynthetic() {
    const fs::path dir = kRoot / "synthetic";
    if (!framesReady(dir)) {
        fs::create_directories(dir);
        // testsrc2 is an endless source; "-frames:v 100" stops it after exactly 100 images at 25
        // fps.
        run("ffmpeg -v error -y -f lavfi -i testsrc2=s=640x480:r=25 -frames:v 100 " + quote(dir / "%05d.png"));
        finishFrames(dir);
    }
    return {"synthetic", dir, 640, 480, "FFmpeg testsrc2 640x480"};
}

// Two photographs of the MATE desktop's nature backgrounds, unpacked in the
// work folder; empty when the package cannot be had.
std::vector<fs::path> wallpaperPhotos() {
    // apt-get download and dpkg -x only fetch and unpack the package here, so no root rights are
    // needed.
    const fs::path debs = kRoot / "debs";
    const fs::path nature = debs / "root/usr/share/backgrounds/mate/nature";
    const std::vector<fs::path> photos = {nature / "LadyBird.jpg", nature / "Dune.jpg"};
    // The second photo stands for the whole package: if it exists, the download and unpacking are
    // taken as done.
    if (!fs::exists(photos[1])) {
        fs::create_directories(debs);
        run("cd " + quote(debs) + " && apt-get download -q mate-backgrounds && dpkg -x mate-backgrounds_*.deb root");
    }
    // Both photos are needed, one per 50-frame clip; if either is missing the caller falls back to
    // plasma images.
    for (const fs::path& photo : photos)
        if (!fs::exists(photo)) return {};
    return photos;
}

// Cloud-like fractal plasma, blurred a little: the natural-looking stand-in
// when no photograph is to be had.
std::vector<fs::path> plasmaImages() {
    std::vector<fs::path> images;
    // Fixed seeds make ImageMagick draw the same plasma on every run. 1600x1200 is 4:3, the aspect
    // the later crop cuts to.
    for (int seed : {7, 11}) {
        const fs::path image = kRoot / ("plasma" + std::to_string(seed) + ".png");
        // An image left by an earlier run is reused without redrawing.
        if (!fs::exists(image))
            run("convert -seed " + std::to_string(seed) + " -size 1600x1200 plasma:fractal -blur 0x1.5 " + quote(image));
        images.push_back(image);
    }
    return images;
}

Input makeCameraLike() {
    const fs::path dir = kRoot / "camera";
    std::vector<fs::path> pictures = wallpaperPhotos();
    // The note is chosen from what can be had now, before the frame check, so it is computed even
    // when cached frames are reused.
    const std::string note = pictures.empty() ? "synthesised fractal plasma (no photograph could be had)"
                                              : "photographs LadyBird.jpg, Dune.jpg of Debian's mate-backgrounds";
    if (pictures.empty()) pictures = plasmaImages();
    if (!framesReady(dir)) {
        fs::create_directories(dir);
        // 50 frames each: a slow zoom in with a drift, then a pan while zooming out.
        const char* moves[] = {"z='1.1+0.006*on':x='iw/2-iw/zoom/2+3*on':y='ih/2-ih/zoom/2'",
                               "z='1.6-0.008*on':x='(iw-iw/zoom)*on/60':y='(ih-ih/zoom)/2'"};
        // Clip k fills frames 50k+1 to 50k+50 through -start_number, giving 00001 to 00050, then
        // 00051 to 00100. In zoompan "on" is the output frame number: the first clip zooms from
        // 1.1 to about 1.39, the second from 1.6 down to about 1.21.
        for (int k = 0; k < 2; ++k)
            run("ffmpeg -v error -y -i " + quote(pictures[size_t(k)]) +
                " -vf \"crop=ih*4/3:ih,scale=1920:1440,zoompan=" + moves[k] + ":d=50:s=480x360:fps=25\"" +
                " -frames:v 50 -start_number " + std::to_string(1 + 50 * k) + " " + quote(dir / "%05d.png"));
        // Cropping to 4:3 and scaling to 1920x1440 gives zoompan four times the output resolution
        // to sample from, so the 480x360 frames stay sharp when zoomed in.
        finishFrames(dir);
    }
    return {"camera-like", dir, 480, 360, note + ", panned and zoomed, 480x360"};
}

// A text editor's window on a flat desktop, drawn by ImageMagick.
bool drawWindow(const fs::path& window, const fs::path& pointer) {
    const std::string font = std::string(" -font ") + kFont;
    // Draws a 640x480 desktop and window, the same size the screencast frames are declared with.
    // The offset translucent rectangle drawn first acts as a drop shadow.
    const int a = run(
        "convert -size 640x480 xc:'#3a6ea5' -fill '#00000040' -draw 'rectangle 44 44 604 444'"
        " -fill '#f0f0f0' -stroke '#7a7a7a' -draw 'rectangle 40 40 600 440' -stroke none"
        " -fill '#2b579a' -draw 'rectangle 41 41 599 68'" +
        font +
        " -pointsize 14 -fill white -draw \"text 52 60 'notes.txt - Editor'\""
        " -fill '#e4e4e4' -draw 'rectangle 41 69 599 92'"
        " -pointsize 12 -fill '#202020' -draw \"text 52 85 'File   Edit   View   Help'\""
        " -fill white -stroke '#b0b0b0' -draw 'rectangle 50 100 590 430' -stroke none"
        " -fill '#c8c8c8' -draw 'rectangle 574 101 589 429' -fill '#9a9a9a' -draw 'rectangle 576 104 587 180'"
        " -fill '#d04040' -draw 'rectangle 570 46 592 64' -fill white -draw \"text 576 60 'x'\" " +
        quote(window));
    // xc:none makes the 14x22 canvas transparent, so the overlay later shows only the arrow.
    const int b = run("convert -size 14x22 xc:none -fill white -stroke black -strokewidth 1"
                      " -draw 'polygon 1,1 1,17 5,13 8,20 11,19 8,12 13,12' " +
                      quote(pointer));
    // Both images must have been made; otherwise the caller skips FFmpeg and finishFrames finds no
    // frames.
    return a == 0 && b == 0;
}

// The filter graph that types one line every 9 frames and moves the pointer.
std::string typingGraph() {
    // Colons are escaped because drawtext splits its options on ':'. An empty entry still takes a
    // line slot, since i is counted for every entry.
    const char* lines[] = {"Shopping list for the weekend\\:",
                           "- bread, butter and two kinds of cheese",
                           "- apples (green), pears, a melon",
                           "- coffee beans\\: 500 g, medium roast",
                           "",
                           "Call the garage about the brake pads.",
                           "Meeting moved to Thursday, 14\\:30, room B.",
                           "Remember\\: back up the photo library!",
                           "  rsync -av ~/Pictures /mnt/backup/",
                           "Done so far\\: 3 of 7 items."};
    // Input 0 is the window image; every drawtext is chained onto it with a trailing comma.
    std::string graph = "[0:v]";
    int i = 0;
    for (const char* line : lines) {
        // Line i is drawn at y = 110 + 20i from frame 4 + 9i on, so the last line (i = 9) appears
        // at y = 290 from frame 85.
        if (*line)
            graph += std::string("drawtext=fontfile=") + kFont + ":fontsize=13:fontcolor=0x202020:x=58:y=" +
                     std::to_string(110 + 20 * i) + ":text='" + line + "':enable='gte(n," +
                     std::to_string(4 + 9 * i) + ")',";
        ++i;
    }
    // "null" takes up the comma left by the loop so the chain can be labelled [bg]. The pointer
    // then moves right with a wobble and up 2.5 px a frame: y = 380 at frame 0, 132.5 at frame 99.
    return graph + "null[bg];[bg][1:v]overlay=x='120+3*n+40*sin(n/9)':y='380-2.5*n'\n";
}

Input makeScreencast() {
    const fs::path dir = kRoot / "screencast";
    if (!framesReady(dir)) {
        fs::create_directories(dir);
        const fs::path window = kRoot / "window.png", pointer = kRoot / "pointer.png", graph = kRoot / "typing.txt";
        // The graph goes to a file read with -filter_complex_script, so the quotes and tildes in
        // the typed text never pass through the shell.
        std::ofstream(graph) << typingGraph();
        // "-loop 1" turns both still images into endless streams; "-frames:v 100" ends the output.
        if (drawWindow(window, pointer))
            run("ffmpeg -v error -y -loop 1 -framerate 25 -i " + quote(window) + " -loop 1 -i " + quote(pointer) +
                " -filter_complex_script " + quote(graph) + " -frames:v 100 " + quote(dir / "%05d.png"));
        // Runs even when drawing failed; it then writes no marker, so the next run tries again.
        finishFrames(dir);
    }
    return {"screencast-like", dir, 640, 480, "editor window, text typed line by line, moving pointer, 640x480"};
}

// All source frames as packed RGB, one after another.
std::vector<uint8_t> sourcePixels(const Input& input) {
    // One file shared by all inputs: removing it first means a failed decode returns an empty
    // vector, not the last input's pixels.
    const fs::path raw = kRoot / "source.rgb";
    fs::remove(raw);
    run("ffmpeg -v error -y -i " + quote(input.frames / "%05d.png") + " -f rawvideo -pix_fmt rgb24 " + quote(raw));
    // 100 frames of 640x480 rgb24 come to 92,160,000 bytes, held in memory for scoring.
    std::vector<uint8_t> bytes(fs::exists(raw) ? fs::file_size(raw) : 0);
    std::ifstream(raw, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// ---------------------------------------------------------------- scoring

struct Score {
    int frames = 0;  // images in the GIF
    // NaN until scoreImages runs, so a GIF that could not be scored prints "nan" rather than a
    // made-up number.
    double meanPsnr = NAN, minPsnr = NAN;
    // Why the numbers are absent or doubtful. findRow leaves out any row whose problem is set.
    std::string problem;
};

// Works over all n bytes, the three channels together. For example an MSE of 1 gives 10 *
// log10(65025), about 48.13 dB.
double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(n);
    return mse == 0 ? kPsnrCap : std::min(kPsnrCap, 10 * std::log10(255.0 * 255.0 / mse));
}

// Builds the logical screen image by image as a viewer shows it: frame
// rectangles, transparency, and each image's disposal before the next.
class Composer {
public:
    // Keeps a reference to the decoded file, so it must not outlive the GifFileType. The screen
    // starts in the background colour, or black when there is no global map or the index lies
    // outside it.
    explicit Composer(const GifFileType& gif) : m_gif(gif) {
        const ColorMapObject* map = gif.SColorMap;
        if (map && gif.SBackGroundColor < map->ColorCount) m_background = map->Colors[gif.SBackGroundColor];
        m_canvas.resize(size_t(gif.SWidth) * size_t(gif.SHeight) * 3);
        fill(0, 0, gif.SWidth, gif.SHeight);
    }

    // The index must go up by one from 0 on each call, because the previous image's disposal is
    // applied first. The returned canvas is overwritten by the next call.
    const std::vector<uint8_t>& draw(int index) {
        dispose();
        // Defaults stand in when an image has no graphics control block: no disposal, no delay, no
        // transparency. The const_cast is needed only because giflib's function takes a non-const
        // pointer.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(const_cast<GifFileType*>(&m_gif), index, &gcb);
        const SavedImage& image = m_gif.SavedImages[index];
        m_last = image.ImageDesc;
        m_lastDisposal = gcb.DisposalMode;
        // The screen is saved before painting, so the next call can restore what was there before
        // this image.
        if (m_lastDisposal == DISPOSE_PREVIOUS) m_saved = m_canvas;
        // An image's local colour map takes precedence over the global one; with neither, or with
        // no raster, nothing is painted.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : m_gif.SColorMap;
        if (map && image.RasterBits) paint(image, *map, gcb.TransparentColor);
        return m_canvas;
    }

private:
    void paint(const SavedImage& image, const ColorMapObject& map, int transparent) {
        const GifImageDesc& d = image.ImageDesc;
        // Loops start at max(0, -offset) and stop at the screen edge, so frame rectangles off
        // either side are clipped. For example Left = 630 with Width = 20 on a 640-wide screen
        // paints x = 0 to 9 only.
        for (int y = std::max(0, -d.Top); y < d.Height && d.Top + y < m_gif.SHeight; ++y)
            for (int x = std::max(0, -d.Left); x < d.Width && d.Left + x < m_gif.SWidth; ++x) {
                const int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                // Transparent pixels and indices past the map keep what is already on screen.
                if (index == transparent || index >= map.ColorCount) continue;
                set(d.Left + x, d.Top + y, map.Colors[index]);
            }
    }

    // Applies the previous image's disposal once, then resets it. Background disposal repaints
    // that rectangle with the background colour; any other mode leaves the screen as drawn.
    void dispose() {
        if (m_lastDisposal == DISPOSE_BACKGROUND) fill(m_last.Left, m_last.Top, m_last.Width, m_last.Height);
        if (m_lastDisposal == DISPOSE_PREVIOUS && !m_saved.empty()) m_canvas = m_saved;
        m_lastDisposal = DISPOSAL_UNSPECIFIED;
    }

    // Clips on both sides, so a rectangle running off the screen is cut at its edges.
    void fill(int left, int top, int width, int height) {
        for (int y = std::max(0, top); y < top + height && y < m_gif.SHeight; ++y)
            for (int x = std::max(0, left); x < left + width && x < m_gif.SWidth; ++x) set(x, y, m_background);
    }

    // No bounds check; fill and paint clip before calling.
    void set(int x, int y, GifColorType c) {
        uint8_t* p = &m_canvas[(size_t(y) * size_t(m_gif.SWidth) + size_t(x)) * 3];
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
    }

    const GifFileType& m_gif;
    std::vector<uint8_t> m_canvas, m_saved;
    GifColorType m_background{0, 0, 0};
    GifImageDesc m_last{};
    int m_lastDisposal = DISPOSAL_UNSPECIFIED;
};

// For each source frame, the GIF image on screen at its time: tools that
// merge identical frames into one longer image are still compared frame by
// frame. Images without delays are taken one per source frame.
std::vector<int> imageAtSourceFrame(const GifFileType& gif, int sourceFrames) {
    // Each image's start time in centiseconds, summed from the delays; the first image starts at
    // 0.
    std::vector<int> starts;
    int time = 0;
    for (int k = 0; k < gif.ImageCount; ++k) {
        starts.push_back(time);
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(const_cast<GifFileType*>(&gif), k, &gcb);
        time += gcb.DelayTime;
    }
    std::vector<int> shown;
    for (int i = 0; i < sourceFrames; ++i) {
        // upper_bound finds the first image starting after time i * 4; the one before it is on
        // screen. With delays 4, 8, 4 the starts are 0, 4, 12: frame 2 (time 8) shows image 1, and
        // frame 5 (time 20) stays on image 2.
        const auto after = std::upper_bound(starts.begin(), starts.end(), i * kFrameCs);
        // A file with all delays zero has no timeline, so source frame i is matched to image i,
        // and the last image repeats. Because the first start is 0, the timed branch never yields
        // -1.
        shown.push_back(time == 0 ? std::min(i, gif.ImageCount - 1) : int(after - starts.begin()) - 1);
    }
    return shown;
}

Score scoreImages(const GifFileType& gif, const std::vector<uint8_t>& source, size_t frameBytes) {
    Score score;
    score.frames = gif.ImageCount;
    // Integer division drops a partial trailing frame if the raw file is short.
    const int sourceFrames = int(source.size() / frameBytes);
    const std::vector<int> shown = imageAtSourceFrame(gif, sourceFrames);
    Composer composer(gif);
    double sum = 0, least = INFINITY;
    int drawn = -1;
    const std::vector<uint8_t>* canvas = nullptr;
    for (int i = 0; i < sourceFrames; ++i) {
        while (drawn < shown[size_t(i)]) canvas = &composer.draw(++drawn);
        const double p = psnr(canvas->data(), source.data() + size_t(i) * frameBytes, frameBytes);
        sum += p;
        least = std::min(least, p);
    }
    // The mean is over source frames, not over GIF images, so merged frames count once per frame
    // they cover.
    score.meanPsnr = sum / sourceFrames;
    score.minPsnr = least;
    return score;
}

Score scoreGif(const fs::path& path, const Input& input, const std::vector<uint8_t>& source) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    Score score;
    if (!gif) {
        score.problem = std::string("giflib: ") + GifErrorString(error);
        return score;
    }
    // A failed slurp can still leave images decoded; those are scored, and the giflib error is
    // reported only when no other problem is set.
    const bool slurped = DGifSlurp(gif) == GIF_OK;
    const size_t frameBytes = size_t(input.width) * size_t(input.height) * 3;
    if (gif->ImageCount == 0 || source.empty())
        score.problem = gif->ImageCount == 0 ? "no image decoded" : "no source frames";
    else if (gif->SWidth != input.width || gif->SHeight != input.height)
        score.problem = "screen " + std::to_string(gif->SWidth) + "x" + std::to_string(gif->SHeight);
    else
        score = scoreImages(*gif, source, frameBytes);
    if (!slurped && score.problem.empty()) score.problem = std::string("giflib: ") + GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return score;
}

// ---------------------------------------------------------------- rows

struct Row {
    std::string name;
    // Set when no output was measured; score.problem separately marks an output that was made but
    // could not be scored cleanly.
    std::string unavailable;  // why there is no number, else empty
    double seconds = NAN;
    uintmax_t bytes = 0;
    Score score;
    bool ok() const { return unavailable.empty(); }
};

std::string cli() {
    // LOOPSMITH_CLI, when set, replaces the build folder's binary, for example to compare two
    // builds.
    const char* self = std::getenv("LOOPSMITH_CLI");
    return self ? self : (fs::path(LOOPSMITH_BIN_DIR) / "loopsmith-cli").string();
}

struct Timed {
    int status = 0;
    double seconds = 0;
};

// Wall time of the whole shell command, including shell start-up and every process in a pipeline.
Timed timed(const std::string& command, const fs::path& log) {
    const auto t0 = Clock::now();
    const int status = run(command, log);
    return {status, std::chrono::duration<double>(Clock::now() - t0).count()};
}

// Runs the steps in turn, their times added, and scores `output`.
Row measure(const std::string& name, const std::vector<std::string>& steps, const fs::path& output, const Input& input,
            const std::vector<uint8_t>& source) {
    Row row;
    row.name = name;
    // Removing the old output keeps a result from an earlier run from being scored if this run
    // writes none.
    fs::remove(output);
    const fs::path log = kRoot / "step.log";
    row.seconds = 0;
    for (const std::string& step : steps) {
        // The log is cleared per step, so the "Unknown option" search and the failure excerpt see
        // only this step's output.
        fs::remove(log);
        const Timed t = timed(step, log);
        // Times add over all steps, so the FFmpeg rows include their own palette pass.
        row.seconds += t.seconds;
        // Exit status 2 together with "Unknown option" in the log is read as a flag this
        // loopsmith-cli does not know, shown as "n/a" rather than a failure.
        if (t.status == 2 && readText(log).find("Unknown option") != std::string::npos) {
            row.unavailable = "n/a (flag not supported)";
            return row;
        }
        if (t.status != 0) {
            // The first 200 characters, with newlines turned into spaces, keep the reason on one
            // table line.
            std::string said = readText(log).substr(0, 200);
            std::replace(said.begin(), said.end(), '\n', ' ');
            row.unavailable = "failed (exit " + std::to_string(t.status) + "): " + said;
            return row;
        }
    }
    // A missing output counts 0 bytes, and giflib's open error becomes the score's problem.
    row.bytes = fs::exists(output) ? fs::file_size(output) : 0;
    row.score = scoreGif(output, input, source);
    return row;
}

Row unavailable(const std::string& name, const std::string& why) {
    Row row;
    row.name = name;
    row.unavailable = why;
    return row;
}

// gifski's Linux binary from the npm package, installed in the work folder.
std::optional<fs::path> gifskiBinary() {
    const fs::path npm = kRoot / "npm";
    const auto locate = [&]() -> std::optional<fs::path> {
        // Walks node_modules for a regular file named "gifski" whose "--version" output contains
        // the pinned version, so other files of that name are passed over.
        if (!fs::exists(npm / "node_modules")) return std::nullopt;
        for (const auto& entry : fs::recursive_directory_iterator(npm / "node_modules"))
            if (entry.is_regular_file() && entry.path().filename() == "gifski" &&
                run(quote(entry.path()) + " --version | grep -q " + kGifskiVersion) == 0)
                return entry.path();
        return std::nullopt;
    };
    // A binary installed by an earlier run is reused; npm runs only when none is found.
    if (auto found = locate()) return found;
    if (!hasCommand("npm")) return std::nullopt;
    fs::create_directories(npm);
    run("npm install --prefix " + quote(npm) + " --no-save --no-audit --no-fund gifski@" + kGifskiVersion);
    return locate();
}

std::vector<Row> measureInput(const Input& input, const std::optional<fs::path>& gifski) {
    const std::vector<uint8_t> source = sourcePixels(input);
    const fs::path out = kRoot / "out" / input.name;
    fs::create_directories(out);
    const std::string w = std::to_string(input.width), h = std::to_string(input.height);
    // The glob is left outside the quotes so the shell expands it into the sorted file list. The
    // "%05d" pattern is for FFmpeg, which reads the numbers itself.
    const std::string pngs = quote(input.frames) + "/*.png", pattern = quote(input.frames / "%05d.png");
    const auto ours = [&](const std::string& name, const std::string& flags, const std::string& file) {
        return measure(name,
                       {cli() + " export -o " + quote(out / file) + " --width " + w + " --height " + h +
                        " --mode none --delay 40" + flags + " " + pngs},
                       out / file, input, source);
    };
    const fs::path palette = out / "palette.png";
    // Every FFmpeg-based row runs its own palettegen step, so each row's time covers both passes.
    const std::string paletteGen =
        "ffmpeg -v error -y -framerate 25 -i " + pattern + " -vf palettegen " + quote(palette);
    const auto paletteUse = [&](const std::string& options, const std::string& file) {
        return "ffmpeg -v error -y -framerate 25 -i " + pattern + " -i " + quote(palette) + " -lavfi paletteuse" +
               options + " " + quote(out / file);
    };

    std::vector<Row> rows = {
        ours("ours standard", "", "standard.gif"),
        ours("ours --quality high", " --quality high", "high.gif"),
        ours("ours high --optimize", " --quality high --optimize", "high-optimize.gif"),
        ours("ours --quality small", " --quality small", "small.gif"),
    };
    // Extra rows of our own, for trying settings: flag sets split by ';'.
    if (const char* extra = std::getenv("BENCH_QUALITY_EXTRA")) {
        std::string sets = extra;
        // "--quality high --lossy 20;--colors 64" yields two rows, extra0.gif and extra1.gif. n
        // also counts empty pieces, so "a;;b" writes extra0 and extra2. Allowing start == size
        // lets a trailing empty piece end the loop cleanly.
        for (size_t start = 0, n = 0; start <= sets.size(); ++n) {
            const size_t end = std::min(sets.find(';', start), sets.size());
            const std::string flags = sets.substr(start, end - start);
            if (!flags.empty()) rows.push_back(ours("ours " + flags, " " + flags, "extra" + std::to_string(n) + ".gif"));
            start = end + 1;
        }
    }
    // Stops before any peer runs; printTargets then prints "n/a" for every target that needs a
    // peer.
    if (const char* only = std::getenv("BENCH_QUALITY_OURS"); only && std::string(only) == "1") return rows;
    rows.insert(rows.end(), {
        measure("FFmpeg two-pass", {paletteGen, paletteUse("", "ffmpeg.gif")}, out / "ffmpeg.gif", input, source),
        measure("FFmpeg two-pass dither=none", {paletteGen, paletteUse("=dither=none", "ffmpeg-nodither.gif")},
                out / "ffmpeg-nodither.gif", input, source),
    });
    // This row runs its own palette and FFmpeg encode before gifsicle -O3, so its time covers all
    // three steps.
    if (hasCommand("gifsicle"))
        rows.push_back(measure("FFmpeg + gifsicle -O3",
                               {paletteGen, paletteUse("", "ffmpeg-for-gifsicle.gif"),
                                "gifsicle -O3 -o " + quote(out / "gifsicle.gif") + " " +
                                    quote(out / "ffmpeg-for-gifsicle.gif")},
                               out / "gifsicle.gif", input, source));
    else
        rows.push_back(unavailable("FFmpeg + gifsicle -O3", "n/a (gifsicle not installed)"));
    // Only --width is passed to gifski; the height follows from the frames' aspect.
    if (gifski)
        rows.push_back(measure("gifski " + std::string(kGifskiVersion),
                               {quote(*gifski) + " --quiet --fps 25 --width " + w + " -o " + quote(out / "gifski.gif") +
                                " " + pngs},
                               out / "gifski.gif", input, source));
    else
        rows.push_back(unavailable("gifski " + std::string(kGifskiVersion), "n/a (npm or the gifski package missing)"));
    return rows;
}

void printRows(const std::vector<Row>& rows) {
    std::printf("  %-28s %10s %8s %11s %10s %7s\n", "", "bytes", "time", "mean PSNR", "min PSNR", "images");
    for (const Row& r : rows) {
        if (!r.ok()) {
            std::printf("  %-28s %s\n", r.name.c_str(), r.unavailable.c_str());
            continue;
        }
        // %ju matches the uintmax_t byte count. A scoring problem is appended after two spaces on
        // the same line.
        std::printf("  %-28s %10ju %6.2f s %8.2f dB %7.2f dB %7d%s%s\n", r.name.c_str(), r.bytes, r.seconds,
                    r.score.meanPsnr, r.score.minPsnr, r.score.frames, r.score.problem.empty() ? "" : "  ",
                    r.score.problem.c_str());
    }
}

// ---------------------------------------------------------------- targets

const Row* findRow(const std::vector<Row>& rows, const std::string& prefix) {
    // rfind(prefix, 0) == 0 tests for a prefix. The first match decides: if it failed or has a
    // problem the result is null, and later matches are not tried. The fixed rows come before any
    // extra rows, so "ours --quality high" finds the fixed one.
    for (const Row& r : rows)
        if (r.name.rfind(prefix, 0) == 0) return r.ok() && r.score.problem.empty() ? &r : nullptr;
    return nullptr;
}

void target(const std::string& what, const Row* a, const Row* b, bool (*pass)(const Row&, const Row&),
            const char* detail, double (*x)(const Row&), double (*y)(const Row&)) {
    // A missing or unusable row on either side gives "n/a", never PASS or FAIL.
    if (!a || !b) {
        std::printf("  %-52s n/a\n", what.c_str());
        return;
    }
    char values[96];
    // x is read from the first row and y from the second; text past 95 characters is cut off by
    // snprintf.
    std::snprintf(values, sizeof values, detail, x(*a), y(*b));
    std::printf("  %-52s %s  (%s)\n", what.c_str(), pass(*a, *b) ? "PASS" : "FAIL", values);
}

double meanOf(const Row& r) { return r.score.meanPsnr; }
double bytesOf(const Row& r) { return double(r.bytes); }
double secondsOf(const Row& r) { return r.seconds; }

void printTargets(const std::string& input, const std::vector<Row>& rows) {
    const Row* high = findRow(rows, "ours --quality high");
    const Row* gifski = findRow(rows, "gifski");
    const Row* small = findRow(rows, "ours --quality small");
    std::printf("Targets, %s:\n", input.c_str());
    target("high mean PSNR >= gifski's", high, gifski, [](const Row& a, const Row& b) { return meanOf(a) >= meanOf(b); },
           "%.2f vs %.2f dB", meanOf, meanOf);
    // For example gifski at 1,200,000 bytes allows high up to 1,080,000.
    target("high file <= 0.9x gifski's", high, gifski,
           [](const Row& a, const Row& b) { return a.bytes <= 0.9 * double(b.bytes); }, "%.0f vs %.0f bytes", bytesOf,
           bytesOf);
    target("high time <= 1/5 of gifski's", high, gifski,
           [](const Row& a, const Row& b) { return a.seconds <= b.seconds / 5; }, "%.2f vs %.2f s", secondsOf,
           secondsOf);
    // For example high at 1,000,000 bytes passes small at 700,000 or fewer.
    target("small file >= 30% smaller than high's", small, high,
           [](const Row& a, const Row& b) { return a.bytes <= 0.7 * double(b.bytes); }, "%.0f vs %.0f bytes", bytesOf,
           bytesOf);
    target("small mean PSNR at most 1 dB below high's", small, high,
           [](const Row& a, const Row& b) { return meanOf(a) >= meanOf(b) - 1; }, "%.2f vs %.2f dB", meanOf, meanOf);
    // Only the screencast is held to the gifsicle size target.
    if (input == "screencast-like")
        target("high+optimize file <= gifsicle -O3's", findRow(rows, "ours high --optimize"),
               findRow(rows, "FFmpeg + gifsicle"), [](const Row& a, const Row& b) { return a.bytes <= b.bytes; },
               "%.0f vs %.0f bytes", bytesOf, bytesOf);
    const Row* standard = findRow(rows, "ours standard");
    const Row* ffmpeg = findRow(rows, "FFmpeg two-pass");
    // Printed as information only, with no pass or fail.
    if (standard && ffmpeg)
        std::printf("  standard time / FFmpeg two-pass time: %.2f s / %.2f s = %.2fx\n", standard->seconds,
                    ffmpeg->seconds, standard->seconds / ffmpeg->seconds);
}

}  // namespace

int main() {
    fs::create_directories(kRoot);
    // Cleared so the log holds only this run's output, since run appends.
    fs::remove(kRoot / "commands.log");
    std::printf("GIF quality: %d frames at 40 ms per input, PSNR of the composed frames against the source PNGs\n"
                "(RGB, 8-bit; %g dB stands for an exact frame); work folder %s\n",
                kFrames, kPsnrCap, kRoot.c_str());
    // Found or installed once and shared by all three inputs.
    const std::optional<fs::path> gifski = gifskiBinary();
    std::map<std::string, std::vector<Row>> results;
    const std::vector<Input> inputs = {makeSynthetic(), makeCameraLike(), makeScreencast()};
    for (const Input& input : inputs) {
        std::printf("\n%s: %s\n", input.name.c_str(), input.note.c_str());
        std::fflush(stdout);
        results[input.name] = measureInput(input, gifski);
        printRows(results[input.name]);
    }
    std::printf("\n");
    // Targets come after all the tables, read from the stored rows.
    for (const Input& input : inputs) printTargets(input.name, results[input.name]);
    return 0;
}
