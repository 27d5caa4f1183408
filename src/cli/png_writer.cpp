#include "png_writer.h"

#include <png.h>

#include <vector>

#include "util/stream.h"

namespace loopsmith::cli {

namespace {

std::vector<uint8_t> rgbaRow(const TRaster& image, int32_t y) {
    std::vector<uint8_t> row(static_cast<size_t>(image.Width()) * 4);
    for (int32_t x = 0; x < image.Width(); ++x) {
        TRGB c = image.PixelRGB(x, y);
        uint8_t* p = row.data() + 4 * static_cast<size_t>(x);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = image.Alpha(x, y);
    }
    return row;
}

// libpng's write callback; no exception may cross it.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// The setjmp stays in this one function, whose locals are all trivial.
bool encodeRows(std::vector<uint8_t>* out, const TRaster& image, std::vector<std::vector<uint8_t>>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, flushNothing);
    // Dumps are working copies, often hundreds of frames: zlib's fastest
    // level and a choice of two cheap filters write them about five times
    // faster than the defaults, for files about a third larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()), static_cast<png_uint_32>(image.Height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void WriteRgbaPng(const std::filesystem::path& fileName, const TRaster& image) {
    if (image.IsEmpty()) throw EFileError(fileName, "the picture is empty");
    std::vector<std::vector<uint8_t>> rows;
    rows.reserve(static_cast<size_t>(image.Height()));
    for (int32_t y = 0; y < image.Height(); ++y) rows.push_back(rgbaRow(image, y));
    // Encoded whole before the file is touched, so it is written in one go
    // and replaces an existing picture only once it is on the disk.
    std::vector<uint8_t> bytes;
    if (!encodeRows(&bytes, image, rows)) throw EFileError(fileName, "the picture could not be encoded");
    SaveWholeFile(fileName, bytes);
}

}  // namespace loopsmith::cli
