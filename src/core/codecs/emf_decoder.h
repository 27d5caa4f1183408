#pragma once
// Reading enhanced metafiles (EMF): libemf2svg turns the records into SVG
// in a process of its own, and librsvg draws that SVG here.
// Thread-safe: each conversion runs in its own child process.

#include "imaging/io_params.h"
#include "imaging/raster.h"

namespace loopsmith {

class TStream;
struct TImageReader;

// Reads the metafile at the stream's position, drawn at the size its frame
// rectangle states (its bounds in device pixels when the frame is empty)
// at 96 dpi, as px24RGB with the unpainted background clear in an alpha
// plane. The header record and the record chain are checked before any
// drawing; a size that cannot be drawn is refused then. Failure shows in
// ctx.AbortFlag.
void ReadEmfStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly);

const TImageReader& EmfImageReader();

}  // namespace loopsmith
