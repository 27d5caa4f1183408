#pragma once
// Conversions between the engine's raster and Qt's image, for painting.

#include <QImage>

#include "imaging/raster.h"

namespace loopsmith {

// A deep copy: ARGB32 (not premultiplied) when the raster has an alpha plane,
// RGB32 otherwise, whatever the raster's pixel layout. An empty raster gives
// a null image.
QImage ToQImage(const TRaster& raster);

// A px24RGB raster, with an alpha plane when the image has an alpha channel
// (colours un-premultiplied). A null image gives an empty raster.
TRaster FromQImage(const QImage& image);

}  // namespace loopsmith
