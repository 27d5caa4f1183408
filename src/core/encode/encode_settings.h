#pragma once
// What the encoder may do beyond the classic encoding, as the user chose it.

#include <cstdint>

namespace loopsmith {

// The lossy setting that leaves the choice to the quality.
constexpr int32_t kQualityLossy = -1;

// Standard writes the classic encoding, byte for byte; High builds better
// palettes that stay put from frame to frame, writes each later frame as the
// area that changed and codes frames where most of the picture moves with a
// light lossy setting; Small tries harder at the changed areas and codes
// every frame with a moderate lossy setting.
enum class TGifQuality { Standard, High, Small };
enum class TDither { None, Ordered, Diffusion };

// What the encoder may do beyond the classic encoding. The defaults keep the
// classic file exactly; any other value is the user's choice.
struct TEncodeSettings {
    TGifQuality Quality = TGifQuality::Standard;
    int32_t Colors = 256;  // 2..256 palette entries, transparency included
    TDither Dither = TDither::None;
    bool Optimize = false;  // frames after the first as their changed rectangle, tried every way
    int32_t Lossy = kQualityLossy;  // 0 off; larger allows more loss in the LZW coder
    int32_t Loop = 0;       // 0 forever, else how many times the animation plays

    // The classic encoding, whatever the loop setting: the classic writer
    // states that too, so a loop count alone changes nothing else.
    bool IsClassic() const {
        return Quality == TGifQuality::Standard && Colors == 256 && Dither == TDither::None && !Optimize &&
               Lossy <= 0;
    }
};

}  // namespace loopsmith
