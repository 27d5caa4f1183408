/*
 * Runs the built command-line program through the shell. Standard output is collected from a pipe,
 * standard error through stderr.txt in the temporary folder, and the exit status is decoded.
 * Separately, PNG files are read back into rasters with an alpha plane. Every run writes to the
 * same stderr.txt, so runs at the same time would share it.
 */
#include "cli_support.h"

#include <png.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/test_support.h"

namespace loopsmith::test {

CliRun RunCli(const std::string& arguments, uint64_t fileSizeLimit) {
    const auto errFile = TempDir() / "stderr.txt";
    std::string command = std::string(LOOPSMITH_CLI) + " " + arguments;
    // The shell counts the limit in blocks of 512 bytes; the redirection is
    // opened outside the limited subshell, so the messages still get out.
    if (fileSizeLimit > 0) command = "(ulimit -f " + std::to_string(fileSizeLimit / 512) + " && exec " + command + ")";
    command += " 2>" + errFile.string();
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int status = pclose(pipe);
    // A child that ended without calling exit, such as one killed by a signal, reports -1, which
    // no exit status can take.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto err = ReadFile(errFile);
    run.err.assign(err.begin(), err.end());
    return run;
}

TRaster ReadPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    TRaster out;
    // An unreadable file returns the default-constructed raster.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
    out.Allocate(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), px24RGB);
    TRaster& alpha = out.AlphaChannel();
    for (int32_t y = 0; y < out.Height(); ++y)
        for (int32_t x = 0; x < out.Width(); ++x) {
            // With the RGBA format and a row stride of 0, rows are packed at width * 4 bytes. So
            // in a 30-wide image, pixel (2, 1) starts at (1 * 30 + 2) * 4 = 128.
            const uint8_t* p = rgba.data() + (size_t(y) * out.Width() + x) * 4;
            out.SetPixelRGB(x, y, MakeRGB(p[0], p[1], p[2]));
            alpha.Scanline(y)[x] = p[3];
        }
    return out;
}

}  // namespace loopsmith::test
