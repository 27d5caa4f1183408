#pragma once
// Turns each true-colour frame of an animation into palette indices. High
// quality builds a palette per frame that starts from the last one: entries
// that static parts of the picture use stay where they are, so those parts
// keep their index and colour, and only the free entries follow what moved.
// Standard quality takes the classic quantizer's palette for each frame.
// Either way the frame may be dithered.
// Thread-safe: one quantizer serves one thread; distinct quantizers may run at once.

#include <cstdint>
#include <vector>

#include "encode/encode_settings.h"
#include "encode/nearest_colour.h"
#include "encode/palette_builder.h"
#include "imaging/raster.h"

namespace loopsmith {

// One frame as palette indices over the whole logical screen.
struct TQuantizedFrame {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<TRGB> Palette;       // opaque entries 0..ColourCount-1
    int32_t ColourCount = 0;
    int32_t TransparentIndex = -1;   // ColourCount when the frame has a transparent slot
    std::vector<uint8_t> Indices;    // Width x Height, rows from the top
};

class TFrameQuantizer {
public:
    // `alwaysTransparentSlot` reserves the slot on every frame (the frame
    // optimiser wants it); otherwise only frames with transparent pixels
    // get one.
    TFrameQuantizer(const TEncodeSettings& settings, bool alwaysTransparentSlot);

    // `image` is px24RGB; pixels whose `opaque` byte is 0 are transparent.
    void Quantize(const TRaster& image, const std::vector<uint8_t>& opaque, TQuantizedFrame& out);

private:
    void findStaticPixels(const TRaster& image, const std::vector<uint8_t>& opaque, int32_t colourCount);
    bool buildExactPalette(const TRaster& image, const std::vector<uint8_t>& opaque, TQuantizedFrame& out);
    void buildHighPalette(const TRaster& image, const std::vector<uint8_t>& opaque, TQuantizedFrame& out);
    void buildClassicPalette(const TRaster& image, TQuantizedFrame& out);
    void mapPixels(const TRaster& image, const std::vector<uint8_t>& opaque, TQuantizedFrame& out);
    void mapRowPlain(const uint8_t* bgr, int32_t y, int32_t width, uint8_t* out);
    void mapRowOrdered(const uint8_t* bgr, int32_t y, int32_t width, uint8_t* out);
    void mapRowDiffused(const uint8_t* bgr, int32_t y, int32_t width, uint8_t* out);
    int32_t orderedSpread(const TQuantizedFrame& frame) const;
    void remember(const TRaster& image, const TQuantizedFrame& frame);

    TEncodeSettings m_settings;
    bool m_alwaysSlot;
    TPaletteBuilder m_builder;
    TExactColours m_exact;
    TNearestColour m_search;

    // What the previous frame was and became, for the static pixels.
    TRaster m_previousImage;
    std::vector<uint8_t> m_previousIndices;
    std::vector<TRGB> m_previousPalette;
    int32_t m_previousCount = 0;
    bool m_havePrevious = false;

    // Per pixel: 1 where the picture did not change and its previous entry
    // stays locked, so the pixel keeps its index.
    std::vector<uint8_t> m_keep;
    std::vector<uint8_t> m_locked;  // per entry

    // Dithering state.
    int32_t m_spread = 0;
    std::vector<int16_t> m_errorThis, m_errorNext;  // 3 per pixel, one row and the next
    std::vector<uint8_t> m_classicIndex;
    bool m_classicMapped = false;
};

}  // namespace loopsmith
