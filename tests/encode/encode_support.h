#pragma once
// Running the encoder on frames built in code and reading back what a
// viewer would show.

#include <cstdint>
#include <vector>

#include "encode/gif_encoder.h"
#include "gif/gif_compose.h"
#include "imaging/raster.h"
#include "util/stream.h"

namespace loopsmith::test {

inline std::vector<uint8_t> EncodeFrames(const std::vector<TRaster>& frames, const TEncodeSettings& settings) {
    TMemoryStream stream;
    TGifEncoder encoder(stream, settings);
    for (const TRaster& frame : frames) encoder.AddFrame(frame, 10);
    encoder.Finish();
    return stream.bytes();
}

// Per pixel 0 where transparent, else 1 << 24 | red << 16 | green << 8 | blue.
using TShown = std::vector<uint32_t>;

inline TShown Shown(const TRaster& image) {
    TShown out;
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x) {
            const TRGB c = image.PixelRGB(x, y);
            out.push_back(image.Alpha(x, y) < 255 ? 0u : (1u << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b));
        }
    return out;
}

// Every frame of the file as the project's compositor shows it.
inline std::vector<TShown> ComposedFrames(const std::vector<uint8_t>& bytes, int32_t count) {
    TGifFrameCursor cursor(bytes);
    std::vector<TShown> frames;
    for (int32_t k = 0; k < count; ++k) {
        TRaster image;
        TIOParams params;
        params.GifImageIndex = k;
        bool abort = false;
        TProgressContext ctx(abort);
        cursor.ReadFrame(image, params, ctx);
        if (abort) break;
        image.ConvertTo(px24RGB);  // keeps the alpha plane
        frames.push_back(Shown(image));
    }
    return frames;
}

}  // namespace loopsmith::test
