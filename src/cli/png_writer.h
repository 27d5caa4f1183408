#pragma once

#include <filesystem>

#include "imaging/raster.h"

namespace loopsmith::cli {

// Writes any raster as an 8-bit RGBA PNG; alpha 255 where it has no alpha
// plane. An existing file is replaced only by a picture written whole.
// Throws EFileError with the system's reason when it cannot be written.
void WriteRgbaPng(const std::filesystem::path& fileName, const TRaster& image);

}  // namespace loopsmith::cli
