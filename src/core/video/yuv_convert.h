#pragma once
// Planar 8-bit YUV pictures to px24RGB with the chroma interpolated: each
// pixel's chroma is read bilinearly from the two (or four) nearest chroma
// samples, placed where the stream sites them, instead of every sample
// covering its block of pixels, which leaves colour edges stepped.
// Thread-safe: distinct converters may work on different threads at once; one converter serves one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/raster.h"

namespace loopsmith {

// Where a chroma sample sits along one axis, against the pair of luma
// samples it covers; the value counts half luma pixels from the first.
enum class TChromaSite : uint8_t {
    First = 0,    // on the first (MPEG-2 and H.264 horizontally, "left")
    Between = 1,  // midway (JPEG and MPEG-1, and vertically in MPEG-2)
    Second = 2,   // on the second
};

// The factors of a YUV to RGB matrix in the form FFmpeg's tables give them,
// for limited-range chroma, in units of 1/65536: red from V, blue from U,
// and what U and V take off green.
struct TYuvCoefficients {
    int32_t vToRed = 0;
    int32_t uToBlue = 0;
    int32_t uToGreen = 0;
    int32_t vToGreen = 0;
};

// The matrix in the fixed point the rows are converted in: factors in
// units of 1/8192 of one 8-bit step, results in sixteenths.
struct TYuvMatrix {
    int16_t luma = 0;
    int16_t lumaOffset = 0;  // black level and rounding, in sixteenths
    int16_t vToRed = 0;
    int16_t uToBlue = 0;
    int16_t uToGreen = 0;  // negative: green falls as U rises
    int16_t vToGreen = 0;
};

// Full range: luma and chroma use all 256 levels (JPEG); limited: luma
// 16..235 and chroma 16..240 (broadcast video).
TYuvMatrix MakeYuvMatrix(const TYuvCoefficients& coefficients, bool fullRange);

struct TYuvPicture {
    const uint8_t* planes[3] = {};  // Y, U (Cb), V (Cr)
    ptrdiff_t strides[3] = {};
    int32_t width = 0, height = 0;
    int chromaShiftX = 0, chromaShiftY = 0;  // 0: full resolution, 1: halved
    TChromaSite siteX = TChromaSite::First, siteY = TChromaSite::Between;
};

class TYuvConverter {
public:
    // `frame` must be px24RGB of the picture's size. Chroma planes are
    // ceil(width / 2) and ceil(height / 2) where halved.
    void Convert(const TYuvPicture& picture, const TYuvMatrix& matrix, TRaster& frame);

private:
    void chromaRow(const TYuvPicture& picture, int plane, int32_t y, int16_t* out);

    std::vector<uint8_t> m_first, m_second;  // the two chroma rows a picture row lies between
    std::vector<int16_t> m_column;          // those blended, with a sample of margin each side
    std::vector<int16_t> m_u, m_v;          // chroma of one picture row, centred on 0
    std::vector<uint8_t> m_luma, m_blue, m_green, m_red;
};

}  // namespace loopsmith
