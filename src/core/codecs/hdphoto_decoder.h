#pragma once
// Reading HD Photo (JPEG XR) files through jxrlib, which runs in a child
// process (TIsolatedRun): it crashes and asserts on damaged data.
// Thread-safe: decodes may run on several threads at once; nothing is kept between calls.

#include <cstdint>

#include "imaging/io_params.h"
#include "imaging/raster.h"

namespace loopsmith {

class TStream;
struct TImageReader;

// Images above this many pixels are refused.
constexpr int64_t kHdPhotoMaxPixels = int64_t{1} << 28;
// jxrlib keeps whole macroblock rows: a longer side is refused too.
constexpr int32_t kHdPhotoMaxSide = int32_t{1} << 16;

// Reads image TIFFImageIndex (HD Photo is TIFF-structured) of the file at
// the stream's position: grey formats as px8g, RGB and CMYK ones as px24RGB,
// alpha (interleaved or planar) as an alpha plane, unpremultiplied.
// Formats of up to 8 bits a channel are taken as sRGB; the deeper ones
// (16 and 32-bit integer, fixed point, half and float, RGBE) are linear
// light by their definition, clamped to 0..1 and brought to sRGB.
// ChannelBits is the bits of one channel, ChannelCount the channels,
// DotsPerInchX/Y the file's resolution; the image count is reported with
// SetImageCount. YCbCr and n-channel formats are refused. Failure shows in
// ctx.AbortFlag.
void ReadHdPhotoStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly);

// The registry's reader for HD Photo files.
const TImageReader& HdPhotoImageReader();

}  // namespace loopsmith
