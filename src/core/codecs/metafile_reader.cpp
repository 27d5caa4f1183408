/*
 * Registers a metafile reader whose guarded body always returns false, after which the target
 * raster is cleared; no pixels are ever read.
 */
#include "codecs/metafile_reader.h"

#include "codecs/decoder_support.h"
#include "imaging/image_reader.h"

namespace loopsmith {

namespace {

void refuseMetafile(TStream&, TRaster& image, TIOParams&, TProgressContext& ctx, bool) {
    RunGuarded(ctx, [] { return false; });
    image.Clear();
}

}  // namespace

const TImageReader& MetafileImageReader() {
    static const TImageReader reader{refuseMetafile};
    return reader;
}

}  // namespace loopsmith
