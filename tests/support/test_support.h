#pragma once
// Helpers shared by the tests: building rasters and decoding GIFs with
// giflib, an independent decoder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/io_params.h"
#include "imaging/raster.h"
#include "imaging/file_kind.h"

namespace loopsmith::test {

// A px24RGB raster filled by fn(x, y) -> TRGB.
template <class Fn>
TRaster MakeRGBRaster(int32_t w, int32_t h, Fn fn) {
    TRaster r(w, h, px24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) r.SetPixelRGB(x, y, fn(x, y));
    return r;
}

// What one read through a decoder gave.
struct TDecoded {
    TRaster image;
    TIOParams params;
    bool aborted = false;
    TReadStatus status;  // why the read failed, when it did
};

// Reads `bytes` from a memory stream through the registry's reader for
// `kind`, asking for image `index`, starting from `params`.
TDecoded DecodeBytes(TFileKind kind, const std::vector<uint8_t>& bytes, int32_t index = 0, bool paramsOnly = false,
                     TIOParams params = {});

// One image of a decoder's fixture file and the picture a peer decoder
// made of it.
struct TFixtureImage {
    std::filesystem::path file;
    TFileKind kind = fkUnknown;
    int32_t index = 0;                // image, page or frame within the file
    std::filesystem::path reference;  // a PAM file (ReadPam)
    int tolerance = 0;                // per channel (ComparePictures)
};

// A decoder test's own checks of the read of fixtures[row]: layout,
// parameters and so on.
using TFixtureCheck = std::function<void(size_t row, const TDecoded& decoded, const TRaster& reference)>;

// The fixture-versus-reference loop of the decoder tests. Reads each image
// from its file through the registry's reader for its kind, as the loaders
// do, starting from `start`; the read must succeed, the reference exist and
// the pixels match it. `check` then looks at the rest. Returns how many
// images were compared.
int ExpectFixturesMatchReferences(const std::vector<TFixtureImage>& fixtures, const TFixtureCheck& check = {},
                                  const TIOParams& start = {});

// The files of `folder` whose names end in one of `extensions` (".bmp"),
// sorted by name.
std::vector<std::filesystem::path> FilesWithExtensions(const std::filesystem::path& folder,
                                                       std::initializer_list<std::string_view> extensions);

// A photo-like picture: smooth gradients, rings and a little noise.
TRaster MakePhotoLike(int32_t w, int32_t h, uint32_t seed = 1);

struct GiflibFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> indices;  // rows in display order
    std::vector<TRGB> colours;     // the table in force (local or global)
    int transparentIndex = -1;
    int delayCs = 0;
    int disposal = 0;
};

struct GiflibFile {
    bool ok = false;
    std::string error;
    int screenWidth = 0, screenHeight = 0;
    int loopCount = -1;  // -1 when there is no NETSCAPE2.0 block
    std::vector<GiflibFrame> frames;
    std::vector<std::string> comments;
};

GiflibFile DecodeWithGiflib(const std::vector<uint8_t>& bytes);

// What giflib's DGifSlurp, the whole-file read that many programs use and
// that refuses more than a record walk does, made of a GIF.
struct GiflibSlurp {
    bool ok = false;
    std::string error;
    int loopCount = -1;                        // -1 when there is no NETSCAPE2.0 block
    std::vector<std::vector<uint8_t>> images;  // indices, rows in display order
};

GiflibSlurp SlurpWithGiflib(const std::vector<uint8_t>& bytes);

// Fails the running test unless DGifSlurp reads the file whole, with at
// least one image.
void ExpectGiflibReadsWhole(const std::filesystem::path& path);

// A reference picture stored as a PAM file (P7, MAXVAL 255, DEPTH 1 to 4:
// GRAYSCALE, GRAYSCALE_ALPHA, RGB or RGB_ALPHA), as px24RGB with an alpha
// plane when the file has one. Empty when the file cannot be read.
TRaster ReadPam(const std::filesystem::path& path);

// Compares pixel for pixel: colour wherever alpha is above 0, and alpha
// (255 where a raster has no plane). Returns an empty string when equal,
// else a description of the first difference. `tolerance` is per channel.
std::string ComparePictures(const TRaster& actual, const TRaster& expected, int tolerance = 0);

std::filesystem::path TempDir();  // fresh per test process, removed at exit
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace loopsmith::test
