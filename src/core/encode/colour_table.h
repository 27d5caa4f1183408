#pragma once
// Which colour table a frame's rectangle is written with. The global table
// serves when every colour the rectangle uses sits somewhere in it, the
// indices moved to where they sit there; otherwise a local table of just
// the colours used, whose fewer bits also make shorter codes.
// Thread-safe: one table serves one thread at a time.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "encode/frame_quantizer.h"

namespace loopsmith {

// A rectangle's indices and the table they index.
struct TTableChoice {
    std::vector<uint8_t> Indices;
    std::vector<TRGB> Colours;  // opaque entries
    int32_t Transparent = -1;   // the index standing for transparent pixels, if any is used
    int32_t Bits = 1;           // the table holds 1 << Bits entries
    int32_t CodeBits = 1;       // every index lies below 1 << CodeBits
    bool Global = false;

    size_t TableBytes() const { return Global ? 0 : size_t{3} << Bits; }
};

class TGlobalTable {
public:
    // The first frame's palette, with its transparent slot if it has one.
    void Build(const TQuantizedFrame& first);
    int32_t Bits() const { return m_bits; }
    const std::vector<TRGB>& Colours() const { return m_colours; }

    std::optional<TTableChoice> Fit(const TQuantizedFrame& frame, const std::vector<uint8_t>& indices) const;

private:
    int32_t find(TRGB colour) const;

    std::vector<TRGB> m_colours;
    int32_t m_bits = 1;
    std::array<uint32_t, 1024> m_keys{};  // colour | 1 << 24 when filled
    std::array<uint8_t, 1024> m_index{};
};

// A local table of the colours `indices` use, in index order, and the
// transparent slot after them.
TTableChoice LocalTable(const TQuantizedFrame& frame, const std::vector<uint8_t>& indices);

// The colour table bits that hold `entries` entries.
int32_t TableBitsFor(int32_t entries);

}  // namespace loopsmith
