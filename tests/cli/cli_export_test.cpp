/*
 * End-to-end checks of the export and render commands. Sources are written by the program's own
 * GIF writer or by a python3 PIL script, and the CLI runs through test::RunCli. Each exported GIF
 * is decoded by both giflib and PIL and compared with the PNG that render makes from the same
 * source and settings. Further tests pin the exit statuses (0, 1 for failure, 2 for usage errors,
 * 3 when some inputs are unreadable), loop counts, the time limit on a hanging metafile, write
 * failures and entry lists.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "cli_support.h"
#include "gif/gif_animation_writer.h"
#include "formats/builtin_readers.h"
#include "imaging/file_kind.h"
#include "support/test_support.h"
#include "support/write_failure.h"

namespace loopsmith {
namespace {

// A few sources of every kind the engine reads so far, each frame with at
// most 256 colours so that the exported GIF can hold it exactly.
std::vector<std::filesystem::path> makeSources() {
    // Makes three 30 x 20 frames. Blocks of 5 columns by 4 rows give 6 x 5 = 30 colours each,
    // shifted by k in red and blue so every frame differs. Frame 1 has one transparent pixel at
    // row 2, column 3.
    const auto gif = test::TempDir() / "source.gif";
    TGifAnimationWriter writer(gif);
    TIOParams params;
    for (int k = 0; k < 3; ++k) {
        TRaster image = test::MakeRGBRaster(30, 20, [k](int x, int y) {
            return MakeRGB(uint8_t(60 * k + (x / 5) * 20), uint8_t((y / 4) * 40), uint8_t(200 - 50 * k));
        });
        if (k == 1) image.AlphaChannel().Scanline(2)[3] = 0;
        params.GifDelay = 5 + k;
        bool abort = false;
        // abort stays false, so the writing is never cancelled.
        TProgressContext ctx(abort);
        writer.AddFrame(image, params, ctx);
    }
    // Finish is called once, after all three frames are added.
    writer.Finish();
    return {gif};
}

// Each frame's own image, its transparent index as alpha 0.
std::vector<TRaster> framesByGiflib(const std::filesystem::path& gif) {
    // There is no compositing onto the screen: offsets and earlier frames are ignored, so
    // comparisons are frame by frame.
    std::vector<TRaster> frames;
    test::GiflibFile decoded = test::DecodeWithGiflib(test::ReadFile(gif));
    for (const test::GiflibFrame& f : decoded.frames) {
        TRaster r(f.width, f.height, px24RGB);
        TRaster& alpha = r.AlphaChannel();
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const int index = f.indices[size_t(y) * f.width + x];
                r.SetPixelRGB(x, y, f.colours[size_t(index)]);
                alpha.Scanline(y)[x] = index == f.transparentIndex ? 0 : 255;
            }
        frames.push_back(std::move(r));
    }
    return frames;
}

// PIL's RGBA frames, written as PAM files by a short script.
std::vector<TRaster> framesByPil(const std::filesystem::path& gif) {
    // The folder is emptied first so frames from an earlier GIF are not read back. The script
    // writes 00000.pam, 00001.pam and so on, and reading stops at the first missing name. A failed
    // python3 run returns nothing, which the callers' size checks report.
    const auto dir = test::TempDir() / "pil";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto script = dir / "frames.py";
    std::ofstream(script) << "import sys\nfrom PIL import Image, ImageSequence\n"
                             "for i, f in enumerate(ImageSequence.Iterator(Image.open(sys.argv[1]))):\n"
                             "    rgba = f.convert('RGBA')\n"
                             "    with open('%s/%05d.pam' % (sys.argv[2], i), 'wb') as out:\n"
                             "        out.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\n'\n"
                             "                  b'TUPLTYPE RGB_ALPHA\\nENDHDR\\n' % rgba.size)\n"
                             "        out.write(rgba.tobytes())\n";
    std::string command = "/usr/bin/python3 ";
    command.append(script.string()).append(" ").append(gif.string()).append(" ").append(dir.string());
    if (std::system(command.c_str()) != 0) return {};
    std::vector<TRaster> frames;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.pam", i);
        if (!std::filesystem::exists(dir / name)) break;
        frames.push_back(test::ReadPam(dir / name));
    }
    return frames;
}

TEST(CliExport, ExportedFramesAreWhatRenderGives) {
    const auto sources = makeSources();
    const auto out = test::TempDir() / "out.gif";
    std::string files;
    for (const auto& s : sources) files.append(" ").append(s.string());
    const std::string settings = " --width 24 --height 24 --mode fit";
    test::CliRun run = test::RunCli("export -o " + out.string() + settings + files);
    ASSERT_EQ(run.status, 0) << run.err;
    // The summary must count the three source frames.
    EXPECT_NE(run.err.find("Wrote 3 frames"), std::string::npos) << run.err;
    test::ExpectGiflibReadsWhole(out);

    const std::vector<TRaster> giflib = framesByGiflib(out);
    const std::vector<TRaster> pil = framesByPil(out);
    ASSERT_EQ(giflib.size(), 3u);
    ASSERT_EQ(pil.size(), 3u) << "PIL could not read the export";
    // Each frame k is rendered alone with the same settings, and both decoders' frame k must equal
    // it pixel for pixel.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto png = test::TempDir() / ("render" + std::to_string(k) + ".png");
        ASSERT_EQ(test::RunCli("render --frame " + std::to_string(k) + settings + " -o " + png.string() + " " +
                               sources[0].string())
                      .status,
                  0);
        TRaster rendered = test::ReadPng(png);
        // A GIF pixel is opaque or transparent: any alpha below 255 is transparent.
        for (int y = 0; y < rendered.Height(); ++y)
            for (uint8_t* a = rendered.AlphaChannel().Scanline(y); a < rendered.AlphaChannel().Scanline(y) + rendered.Width(); ++a)
                *a = *a == 255 ? 255 : 0;
        EXPECT_EQ(test::ComparePictures(giflib[size_t(k)], rendered), "");
        EXPECT_EQ(test::ComparePictures(pil[size_t(k)], rendered), "");
    }
}

// Returns 0, failing any threshold, if sizes or any alpha differ. Transparent pixels are skipped,
// squared error is averaged per channel, and identical pictures score 99. A 30 dB bound means a
// mean squared error under 65.025, since 10 * log10(65025 / 65.025) = 30.
double psnr(const TRaster& a, const TRaster& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 0;
    double sum = 0, count = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            if (a.Alpha(x, y) != b.Alpha(x, y)) return 0;
            if (b.Alpha(x, y) == 0) continue;  // no colour to compare
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            sum += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
            count += 3;
        }
    const double mse = count > 0 ? sum / count : 0;
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One small picture of every still kind PIL can write, with few colours so
// that a GIF holds each exactly (JPEG is the exception).
std::vector<std::pair<std::filesystem::path, TFileKind>> makeStillSources() {
    const auto dir = test::TempDir() / "stills";
    std::filesystem::create_directories(dir);
    const auto script = dir / "make.py";
    // The picture is 48 x 32: a blue ground, a yellow rectangle, a red ellipse and a clear 6 x 6
    // square at the top left. Only the PNG and ICO keep that alpha; the other kinds are saved from
    // an RGB conversion, and the JPEG at quality 95.
    std::ofstream(script) << "import sys\nfrom PIL import Image, ImageDraw\n"
                             "im = Image.new('RGBA', (48, 32), (30, 90, 200, 255))\n"
                             "d = ImageDraw.Draw(im)\n"
                             "d.rectangle([8, 6, 30, 20], fill=(250, 200, 40, 255))\n"
                             "d.ellipse([28, 12, 44, 28], fill=(200, 30, 60, 255))\n"
                             "d.rectangle([0, 0, 5, 5], fill=(0, 0, 0, 0))\n"
                             "out = sys.argv[1]\n"
                             "im.save(out + '/s.png')\n"
                             "rgb = im.convert('RGB')\n"
                             "for ext in ('bmp', 'pcx', 'tga', 'ppm', 'tif'): rgb.save(out + '/s.' + ext)\n"
                             "rgb.save(out + '/s.jpg', quality=95)\n"
                             "im.save(out + '/s.ico', sizes=[(48, 32)])\n";
    std::string command = "/usr/bin/python3 ";
    command.append(script.string()).append(" ").append(dir.string());
    // A failed script returns no sources, which the test asserts against.
    if (std::system(command.c_str()) != 0) return {};
    return {{dir / "s.png", fkPNG}, {dir / "s.bmp", fkBMP}, {dir / "s.pcx", fkPCX}, {dir / "s.tga", fkTGA},
            {dir / "s.ppm", fkPXM}, {dir / "s.tif", fkTIFF}, {dir / "s.jpg", fkJPEG}, {dir / "s.ico", fkICO}};
}

TEST(CliExport, EveryStillKindExportsAsItRenders) {
    const auto sources = makeStillSources();
    ASSERT_FALSE(sources.empty()) << "PIL could not make the sources";
    for (const auto& [file, kind] : sources) {
        SCOPED_TRACE(file.filename().string());
        // Only kinds the engine has a decoder for.
        if (!BuiltInReader(kind)) continue;
        const auto out = test::TempDir() / "still.gif";
        const auto png = test::TempDir() / "still.png";
        const std::string settings = " --width 40 --height 40 --mode fit";
        test::CliRun run = test::RunCli("export -o " + out.string() + settings + " " + file.string());
        ASSERT_EQ(run.status, 0) << run.err;
        test::ExpectGiflibReadsWhole(out);
        // render with the same settings gives the reference, and its alpha is then cut to 0 or 255
        // as in the test above.
        ASSERT_EQ(test::RunCli("render" + settings + " -o " + png.string() + " " + file.string()).status, 0);
        TRaster rendered = test::ReadPng(png);
        for (int y = 0; y < rendered.Height(); ++y)
            for (uint8_t* a = rendered.AlphaChannel().Scanline(y); a < rendered.AlphaChannel().Scanline(y) + rendered.Width(); ++a)
                *a = *a == 255 ? 255 : 0;
        const std::vector<TRaster> giflib = framesByGiflib(out);
        const std::vector<TRaster> pil = framesByPil(out);
        ASSERT_EQ(giflib.size(), 1u);
        ASSERT_EQ(pil.size(), 1u);
        if (kind == fkJPEG) {
            // JPEG's noise gives more colours than a GIF holds: close, not exact.
            EXPECT_GT(psnr(giflib[0], rendered), 30.0);
            EXPECT_GT(psnr(pil[0], rendered), 30.0);
            continue;
        }
        EXPECT_EQ(test::ComparePictures(giflib[0], rendered), "");
        EXPECT_EQ(test::ComparePictures(pil[0], rendered), "");
    }
}

// Status 0 when all is written. Status 3 when one of two inputs, a 3-byte file holding just GIF,
// cannot be read. Status 1 when no input is readable or the output folder does not exist. Status 2
// for usage errors: no -o, an unknown mode, zero width. Each run's error output must name the
// cause.
TEST(CliExport, ExitStatusesAndSummary) {
    const auto sources = makeSources();
    const auto junk = test::TempDir() / "junk.gif";
    test::WriteFile(junk, {'G', 'I', 'F'});
    const auto out = test::TempDir() / "status.gif";
    struct Case {
        std::string arguments;
        int status;
        const char* said;
    } cases[] = {
        {"-o " + out.string() + " " + sources[0].string(), 0, "Wrote 3 frames"},
        {"-o " + out.string() + " " + sources[0].string() + " " + junk.string(), 3, "junk.gif"},
        {"-o " + out.string() + " " + junk.string(), 1, "junk.gif"},
        {"-o " + (test::TempDir() / "none" / "x.gif").string() + " " + sources[0].string(), 1, "Cannot write"},
        {sources[0].string(), 2, "-o"},
        {"-o " + out.string() + " --mode sideways " + sources[0].string(), 2, "--mode"},
        {"-o " + out.string() + " --width 0 " + sources[0].string(), 2, "--width"},
    };
    for (const Case& c : cases) {
        test::CliRun run = test::RunCli("export " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // --progress output must include 3/3 for the three frames.
    test::CliRun progress = test::RunCli("export --progress -o " + out.string() + " " + sources[0].string());
    EXPECT_NE(progress.err.find("3/3"), std::string::npos) << progress.err;
}

TEST(CliExport, LoopSetsThePlays) {
    const auto source = makeSources()[0];
    const auto out = test::TempDir() / "loop.gif";
    struct Good {
        const char* loop;
        int count;  // read back by giflib; -1 for no loop extension
    } good[] = {{"0", 0}, {"1", -1}, {"4", 3}, {"65536", 65535}};
    for (const Good& c : good) {
        SCOPED_TRACE(c.loop);
        test::CliRun run = test::RunCli("export --loop " + std::string(c.loop) + " -o " + out.string() + " " +
                                        source.string());
        ASSERT_EQ(run.status, 0) << run.err;
        test::ExpectGiflibReadsWhole(out);
        EXPECT_EQ(test::SlurpWithGiflib(test::ReadFile(out)).loopCount, c.count);
    }
    // Non-numbers, negatives, 65537 and fractions are all usage errors with the same message.
    for (const char* bad : {"x", "-1", "65537", "2.5"}) {
        SCOPED_TRACE(bad);
        test::CliRun run = test::RunCli("export --loop " + std::string(bad) + " -o " + out.string() + " " +
                                        source.string());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--loop takes a whole number from 0 to 65536"), std::string::npos) << run.err;
    }
}

// A metafile that librsvg and cairo would draw for minutes fails within
// the drawing's time limit.
TEST(CliRender, AHangingMetafileFailsQuickly) {
    // The run must end within 15 s with status 1, name the file, and leave no PNG behind.
    const std::filesystem::path png = test::TempDir() / "hang.png";
    const auto start = std::chrono::steady_clock::now();
    const test::CliRun run = test::RunCli("render -o " + png.string() + " " LOOPSMITH_TEST_DATA "/stall/emf-draw-hang.emf");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("emf-draw-hang.emf"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(CliRender, DefaultsAndFailures) {
    const auto sources = makeSources();
    const auto png = test::TempDir() / "r.png";
    ASSERT_EQ(test::RunCli("render -o " + png.string() + " " + sources[0].string()).status, 0);
    TRaster r = test::ReadPng(png);
    // With no size given, the output is 200 x 100.
    EXPECT_EQ(r.Width(), 200);
    EXPECT_EQ(r.Height(), 100);
    // A missing input exits 1; a missing -o exits 2.
    EXPECT_EQ(test::RunCli("render -o " + png.string() + " " + (test::TempDir() / "gone.gif").string()).status, 1);
    EXPECT_EQ(test::RunCli("render " + sources[0].string()).status, 2);
}

// A full device or a file-size limit: every writing command says why and
// exits 1, and a file that was at the target is as it was, with no
// temporary left beside it.
TEST(CliWriteFailure, TheReasonIsToldAndTheExistingFileKept) {
    const auto folder = test::TempDir() / "cli_write_failure";
    const auto source = test::TempDir() / "cli_write_failure_source.gif";
    {
        TGifAnimationWriter writer(source);
        test::AddPhotoFrames(writer, 80, 60, 3);
    }
    const struct {
        const char* name;
        const char* command;
    } kCommands[] = {{"export", "export --width 80 --height 60"},
                     {"export_high", "export --width 80 --height 60 --quality high"},
                     {"render", "render --width 80 --height 60"}};
    const struct {
        const char* name;
        bool device;
        const char* reason;
    } kTargets[] = {{"full_device", true, "No space left on device"}, {"size_limit", false, "File too large"}};
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    for (const auto& c : kCommands)
        for (const auto& t : kTargets) {
            SCOPED_TRACE(std::string(c.name) + " " + t.name);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            // On Linux, /dev/full fails every write with no space left on the device. The
            // size-limit case first puts a three-byte file at the target; RunCli's second argument
            // is 1024 there and 0 for the device.
            const auto target = t.device ? std::filesystem::path("/dev/full") : folder / "out";
            if (!t.device) test::WriteFile(target, before);
            const test::CliRun run = test::RunCli(std::string(c.command) + " -o " + target.string() + " " +
                                                      source.string(),
                                                  t.device ? 0 : 1024);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(t.reason), std::string::npos) << run.err;
            // Leaving out the first letter makes the check catch both Skipped and skipped; neither
            // may appear.
            EXPECT_EQ(run.err.find("kipped"), std::string::npos) << run.err;
            if (!t.device) {
                EXPECT_EQ(test::ReadFile(target), before);
            }
            // The folder holds only the untouched target in the size-limit case and nothing in the
            // device case, so no temporary file is left.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
                      t.device ? 0 : 1);
        }
}

// An entry list names exactly the entries "Save as" would write: the whole
// files in order give the same bytes, and a reordered, shortened list the
// frames it names.
TEST(CliExport, EntryListWritesTheNamedEntriesInOrder) {
    const auto gif = makeSources()[0];
    const auto whole = test::TempDir() / "entries_whole.gif";
    const auto listed = test::TempDir() / "entries_listed.gif";
    const auto picked = test::TempDir() / "entries_picked.gif";
    const auto listAll = test::TempDir() / "all.txt";
    const auto listSome = test::TempDir() / "some.txt";
    // A comment line, a CRLF ending and a blank line must all read as the plain list 0, 1, 2, so
    // this export matches the whole-file export byte for byte.
    std::ofstream(listAll) << "# every frame\n0\t" << gif.string() << "\n1\t" << gif.string() << "\r\n\n2\t"
                           << gif.string() << "\n";
    std::ofstream(listSome) << "2\t" << gif.string() << "\n0\t" << gif.string() << "\n";
    const std::string size = " --width 30 --height 20 ";
    ASSERT_EQ(test::RunCli("export -o " + whole.string() + size + gif.string()).status, 0);
    ASSERT_EQ(test::RunCli("export -o " + listed.string() + size + "--entries " + listAll.string()).status, 0);
    ASSERT_EQ(test::RunCli("export -o " + picked.string() + size + "--entries " + listSome.string()).status, 0);
    EXPECT_EQ(test::ReadFile(whole), test::ReadFile(listed));

    const std::vector<TRaster> source = framesByGiflib(gif), out = framesByGiflib(picked);
    ASSERT_EQ(out.size(), 2u);
    // Pixel (0, 0) differs in every source frame (red 60k, blue 200 - 50k), so it tells which
    // frame was written.
    EXPECT_EQ(out[0].PixelRGB(0, 0), source[2].PixelRGB(0, 0));
    EXPECT_EQ(out[1].PixelRGB(0, 0), source[0].PixelRGB(0, 0));

    struct Bad {
        const char* name;
        const char* text;
    } bad[] = {{"no tab", "0 file.gif\n"}, {"no file", "0\t\n"}, {"not a number", "x\tfile.gif\n"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const auto list = test::TempDir() / "bad.txt";
        std::ofstream(list) << b.text;
        EXPECT_EQ(test::RunCli("export -o " + picked.string() + " --entries " + list.string()).status, 2);
    }
}

}  // namespace
}  // namespace loopsmith
