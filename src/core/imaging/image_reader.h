#pragma once
// The one interface every still-image decoder offers the loaders.
// Thread-safe: every reader may run on several threads at once, each call with its own stream, image and parameter set.

#include "imaging/io_params.h"
#include "imaging/raster.h"
#include "imaging/read_status.h"

namespace loopsmith {

class TStream;

struct TImageReader {
    // Reads the image that the parameter set's index names (or the only
    // image) from the stream's position into `image`, with the format's
    // transparency as an alpha plane, and fills the parameter set including
    // the image count (SetImageCount). With `paramsOnly` no pixels are read.
    // Failure goes through ctx.Fail with its reason; nothing is thrown.
    void (*Decode)(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) = nullptr;

    // Decode, with its failure as a status: exceptions that escape it
    // become reasons too, and a pixel read that gives no pixels failed.
    TReadStatus Read(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx,
                     bool paramsOnly) const;
};

}  // namespace loopsmith
