#pragma once
// Writes one image as a complete single-frame GIF 89a stream.
// Thread-safe: keeps nothing between calls; calls with their own stream, image and parameter set may run at once.

#include "imaging/io_params.h"
#include "imaging/raster.h"

namespace loopsmith {

class TStream;

// Header, screen, global table, graphic control, image, comments, trailer.
// An image it cannot write shows in ctx.AbortFlag; a stream that cannot take
// the bytes raises EFileError. The stream is flushed to the disk at the end.
// Sets GifTransparent when the image has an alpha plane.
void WriteGifStream(TStream& stream, const TRaster& image, TIOParams& params, TProgressContext& ctx);

}  // namespace loopsmith
