#pragma once
// The bytes of the GIF 89a block layout that the reader, the writer and the
// frame insertion share.
// Thread-safe: constants only.

#include <cstddef>
#include <cstdint>

namespace loopsmith {

// Signature, version and logical screen descriptor.
inline constexpr size_t kGifHeaderSize = 13;
// An image descriptor after its separator: position, size, packed field.
inline constexpr size_t kGifDescriptorSize = 9;

inline constexpr uint8_t kGifExtensionIntroducer = 0x21;
inline constexpr uint8_t kGifImageSeparator = 0x2C;
inline constexpr uint8_t kGifTrailer = 0x3B;

inline constexpr uint8_t kGifGraphicControlLabel = 0xF9;
inline constexpr uint8_t kGifCommentLabel = 0xFE;
inline constexpr uint8_t kGifApplicationLabel = 0xFF;

// The loop extension's application identifier and authentication code.
inline constexpr char kGifLoopApplication[] = "NETSCAPE2.0";
inline constexpr size_t kGifLoopApplicationSize = sizeof kGifLoopApplication - 1;

// Bytes of the colour table that a screen's or image's packed field
// announces: three per entry, 2^(size + 1) entries; none without the flag.
constexpr size_t GifColourTableBytes(uint8_t packed) { return packed & 0x80 ? size_t{3} << ((packed & 7) + 1) : 0; }

}  // namespace loopsmith
