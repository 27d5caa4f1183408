#pragma once
// Reading Windows metafiles (WMF) through libwmf, drawn by its gd layer
// into true-colour pixels in a process of its own, under the metafiles'
// time limit (MetafileTimeLimit).
// Thread-safe: each read plays in its own child process.

#include "imaging/io_params.h"
#include "imaging/raster.h"

namespace loopsmith {

class TStream;
struct TImageReader;

// Reads the metafile at the stream's position at the size it states, at
// 96 dpi: a placeable file's bounding box in its units per inch; a plain
// one's window extent, where a logical unit is one pixel unless its mapping
// mode names a physical unit. The window the file sets (else the box) is
// drawn onto that size; the file's own mapping mode and viewport are left
// out, as a player of placeable files chooses them. The picture is
// px24RGB, the background the metafile does not paint clear in an alpha
// plane. The header and every record are checked before any drawing; a
// size that cannot be drawn is refused then, and records libwmf cannot
// read safely (unknown ones, regions, old-style bitmaps) are left out.
// Failure shows in ctx.AbortFlag.
void ReadWmfStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly);

const TImageReader& WmfImageReader();

}  // namespace loopsmith
