// Every still-image decoder fails with a reason: a good fixture of each
// format cut short in its header and in its pixels, and with one field
// damaged, must fail with the right kind and words that say why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/file_kind.h"
#include "imaging/read_status.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Where the first `marker` bytes start; the fixture must have them.
size_t find(const Bytes& bytes, std::initializer_list<uint8_t> marker) {
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    EXPECT_NE(at, bytes.end());
    return static_cast<size_t>(at - bytes.begin());
}

struct TCut {
    size_t keep;  // bytes kept; 0 keeps three fifths of the file (inside the pixels)
    TReadError error;
    const char* words;  // the detail must hold these
};

struct TReasonCase {
    const char* file;  // under tests/data
    TFileKind kind;
    std::vector<TCut> cuts;
    std::function<void(Bytes&)> damage;  // none: the format has no field worth breaking on its own
    TReadError damageError = TReadError::Corrupt;
    const char* damageWords = "";
};

const std::vector<TReasonCase>& cases() {
    static const std::vector<TReasonCase> table = {
        {"png/rgba16.png", fkPNG,
         {{20, TReadError::Truncated, "libpng: truncated at byte 20"}, {0, TReadError::Truncated, "libpng: truncated"}},
         [](Bytes& b) { b[18] ^= 0xFF; },  // the width, under the IHDR checksum
         TReadError::Corrupt, "libpng: IHDR: CRC error"},
        {"jpeg/rgb_444_pil.jpg", fkJPEG,
         {{30, TReadError::Truncated, "libjpeg: "}, {0, TReadError::Truncated, "libjpeg: "}},
         [](Bytes& b) {  // a height of 0 in the frame header
             const size_t sof = find(b, {0xFF, 0xC0});
             b[sof + 5] = b[sof + 6] = 0;
         },
         TReadError::Corrupt, "libjpeg: "},
        {"bmp/rgb24_dpi.bmp", fkBMP,
         {{20, TReadError::Truncated, "truncated at byte 20"}, {0, TReadError::Truncated, "truncated at byte"}},
         [](Bytes& b) { b[28] = 7; },  // bits per pixel
         TReadError::Corrupt, "bad bit count 7"},
        {"bmp/rle8.bmp", fkBMP, {{0, TReadError::Truncated, "truncated at byte"}}, nullptr},
        {"ico/multi.ico", fkICO,
         {{4, TReadError::Truncated, "truncated at byte 4"}, {60, TReadError::Truncated, "truncated at byte 60"}},
         [](Bytes& b) { b[2] = 7; },  // directory type
         TReadError::Corrupt, "bad directory type 7"},
        {"tiff/fax_g3.tif", fkTIFF,
         {{6, TReadError::Truncated, "libtiff: "}},
         [](Bytes& b) { b[2] = 0x99; },  // the magic number
         TReadError::Corrupt, "libtiff: "},
        {"jp2/rgb.jp2", fkJP2,
         {{40, TReadError::Truncated, "OpenJPEG: "}, {0, TReadError::Truncated, "OpenJPEG: "}},
         nullptr},
        {"jp2/grey.j2k", fkJ2K,
         {{20, TReadError::Truncated, "OpenJPEG: "}, {0, TReadError::Truncated, "OpenJPEG: "}},
         [](Bytes& b) { b[find(b, {0xFF, 0x52}) + 5] = 9; },  // the COD segment's progression order
         TReadError::Corrupt, "OpenJPEG: "},
        {"raw/tiny.dng", fkRAW, {{0, TReadError::Truncated, "LibRaw: "}}, nullptr},
        {"dicom/grey8.dcm", fkDICOM, {{0, TReadError::Truncated, ""}}, nullptr},
        {"hdphoto/rgb.wdp", fkHDP,
         // jxrlib says no more than "failure" for a cut in its tiles.
         {{6, TReadError::Truncated, "truncated at byte 6"}, {200, TReadError::Corrupt, "jxrlib: failure"}},
         [](Bytes& b) { b[3] = 5; },  // the version
         TReadError::Unsupported, "version 5"},
        {"pcx/rgb_imagemagick.pcx", fkPCX,
         {{100, TReadError::Truncated, "truncated at byte 100"}, {0, TReadError::Truncated, "truncated at byte"}},
         [](Bytes& b) { b[0] = 0x0B; },  // the manufacturer byte
         TReadError::Corrupt, "bad manufacturer byte 11"},
        {"pcx/pages.dcx", fkDCX, {{2, TReadError::Truncated, "truncated at byte 2"}},
         [](Bytes& b) { b[0] ^= 0xFF; }, TReadError::Corrupt, "bad DCX key"},
        {"tga/grey_rle_netpbm.tga", fkTGA,
         {{10, TReadError::Truncated, "truncated at byte 10"}, {0, TReadError::Truncated, "truncated at byte"}},
         [](Bytes& b) { b[2] = 0x43; },  // image type
         TReadError::Corrupt, "bad image type 67"},
        {"pnm/p6_raw_maxval65535_netpbm.ppm", fkPXM,
         {{4, TReadError::Truncated, "truncated at byte 4"}, {0, TReadError::Truncated, "truncated at byte"}},
         [](Bytes& b) { b[3] = 'x'; },  // the width's first digit
         TReadError::Corrupt, "bad width at byte 3"},
        {"pnm/p3_plain_netpbm.ppm", fkPXM, {{0, TReadError::Truncated, "truncated at byte"}}, nullptr},
        {"wbmp/small_netpbm.wbmp", fkWBMP,
         {{3, TReadError::Truncated, "truncated at byte 3"}, {0, TReadError::Truncated, "truncated at byte"}},
         [](Bytes& b) { b[0] = 5; },  // the type
         TReadError::Unsupported, "type 5"},
        {"gif/peers/interlaced_gifsicle.gif", fkGIF,
         // A cut in the pixels reads as far as it goes, so the cuts are
         // in the screen descriptor and the colour table.
         {{8, TReadError::Truncated, "truncated at byte 8"}, {20, TReadError::Truncated, "truncated at byte 20"}},
         [](Bytes& b) { b[0] = 'X'; }, TReadError::Corrupt, "no GIF signature"},
        {"psd/grey_rle_imagemagick.psd", fkPSD,
         {{20, TReadError::Truncated, "truncated at byte 20"}, {0, TReadError::Truncated, "truncated at byte"}},
         [](Bytes& b) { b[0] = 'X'; }, TReadError::Corrupt, "no 8BPS signature"},
    };
    return table;
}

void expectReason(const test::TDecoded& d, TReadError error, const std::string& words) {
    EXPECT_TRUE(d.aborted);
    EXPECT_EQ(ReadErrorName(d.status.Error), std::string(ReadErrorName(error))) << d.status.Text();
    EXPECT_FALSE(d.status.Detail.empty());
    EXPECT_NE(d.status.Detail.find(words), std::string::npos) << d.status.Detail;
}

TEST(DecoderReasons, CutAndDamagedFixturesFailWithTheirReason) {
    for (const TReasonCase& c : cases()) {
        SCOPED_TRACE(c.file);
        const Bytes good = test::ReadFile(fs::path(LOOPSMITH_TEST_DATA) / c.file);
        ASSERT_GT(good.size(), 10u);
        // The fixture reads whole: the failures below are the cuts' doing.
        ASSERT_TRUE(test::DecodeBytes(c.kind, good).status.Ok());
        for (const TCut& cut : c.cuts) {
            const size_t keep = cut.keep ? cut.keep : good.size() * 3 / 5;
            SCOPED_TRACE("kept " + std::to_string(keep) + " bytes");
            expectReason(test::DecodeBytes(c.kind, Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(keep))),
                         cut.error, cut.words);
        }
        if (!c.damage) continue;
        Bytes damaged = good;
        c.damage(damaged);
        SCOPED_TRACE("damaged");
        expectReason(test::DecodeBytes(c.kind, damaged), c.damageError, c.damageWords);
    }
}

// The header alone is read without the pixels, so a file cut in its
// pixels still gives its size; the full read then says why it stopped.
TEST(DecoderReasons, AHeaderReadSucceedsWhereThePixelsAreCut) {
    const Bytes good = test::ReadFile(fs::path(LOOPSMITH_TEST_DATA) / "png/rgba16.png");
    const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() - 20));
    const test::TDecoded header = test::DecodeBytes(fkPNG, cut, 0, true);
    EXPECT_TRUE(header.status.Ok()) << header.status.Text();
    EXPECT_GT(header.params.ImageWidth, 0);
    expectReason(test::DecodeBytes(fkPNG, cut), TReadError::Truncated, "libpng: ");
}

// Sizes past our bounds are refused as too large before anything is
// allocated, and say the size.
TEST(DecoderReasons, HugeSizesAreTooLarge) {
    Bytes pbm = {'P', '4', ' ', '6', '0', '0', '0', '0', ' ', '6', '0', '0', '0', '0', '\n', 0};
    expectReason(test::DecodeBytes(fkPXM, pbm), TReadError::TooLarge, "60000 x 60000");
    Bytes tga(18 + 4, 0);
    tga[2] = 2, tga[16] = 24;
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;  // 65535 x 65535
    expectReason(test::DecodeBytes(fkTGA, tga), TReadError::TooLarge, "65535 x 65535");
}

}  // namespace
}  // namespace loopsmith
