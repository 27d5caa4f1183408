#pragma once
// Reading enhanced metafiles (EMF): libemf2svg turns the records into SVG
// and librsvg draws that SVG, both in a process of their own under the
// metafiles' time limit.
// Thread-safe: each drawing runs in its own child process.

#include "imaging/io_params.h"
#include "imaging/raster.h"

namespace loopsmith {

class TStream;
struct TImageReader;

// Reads the metafile at the stream's position, drawn at the size its frame
// rectangle states (its bounds in device pixels when the frame is empty)
// at 96 dpi, as px24RGB with the unpainted background clear in an alpha
// plane. The header record and the record chain are checked before any
// drawing; a size that cannot be drawn is refused then. Failure goes
// through ctx.Fail with its reason (TimedOut for a drawing past
// MetafileTimeLimit).
void ReadEmfStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly);

const TImageReader& EmfImageReader();

}  // namespace loopsmith
