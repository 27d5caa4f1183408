#pragma once
// Palettes of high quality for a run of frames: the colours of a frame
// collected in a histogram, cut into boxes by variance, then refined by a
// few rounds of k-means, by squared RGB distance (the error a viewer's eye
// and PSNR both count). Entries can be locked: they keep their colour while
// the free ones move, so static parts of a picture keep their index and
// colour from one frame to the next.
// Thread-safe: one builder serves one thread; distinct builders may run at once.

#include <cstdint>
#include <vector>

#include "encode/nearest_colour.h"
#include "imaging/raster.h"

namespace loopsmith {

class TPaletteBuilder {
public:
    TPaletteBuilder();

    // Starts a frame's histogram.
    void Clear();
    // Counts `count` blue-green-red pixels; pixels whose `take` byte is 0
    // are left out (take may be null).
    void AddRow(const uint8_t* bgr, const uint8_t* take, int32_t count);
    bool Empty() const { return m_occupied.empty(); }

    // Refines `palette` (entries 0..count-1, count 1..256) to the counted
    // colours. With `seeded` the entries start where they are (the previous
    // frame's palette); otherwise they start from a variance cut. Entries
    // whose `locked` flag is set (locked may be empty) keep their colour.
    // Free entries that serve no colour move to where the error is largest.
    void Build(std::vector<TRGB>& palette, int32_t count, bool seeded, const std::vector<uint8_t>& locked,
               int32_t rounds);
    // The mean squared RGB error of the counted colours against their
    // nearest entries of `palette`.
    double MeanError(const std::vector<TRGB>& palette, int32_t count);

private:
    struct TPoint {
        float r = 0, g = 0, b = 0;
        float weight = 0;
    };

    void collectPoints();
    void varianceCut(std::vector<TRGB>& palette, int32_t count) const;
    void reseedDeadEntries(std::vector<TRGB>& palette, const std::vector<uint8_t>& movable,
                           const std::vector<double>& weights, const std::vector<uint8_t>& assignment);

    static constexpr int kBits = 6;
    static constexpr int kCells = 1 << (3 * kBits);

    std::vector<uint32_t> m_counts;       // per cell
    std::vector<uint32_t> m_sums;         // per cell: red, green, blue sums
    std::vector<uint32_t> m_occupied;     // cells with a count, in order of first use
    std::vector<TPoint> m_points;         // the occupied cells' mean colours
    TNearestColour m_search;
};

// The distinct colours of `count` pixels (blue, green, red, each taken when
// `take` is null or its byte is set), in order of first appearance, added
// to `colours`. Returns false, with `colours` incomplete, as soon as there
// are more than `limit`.
class TExactColours {
public:
    TExactColours();
    void Clear();
    bool AddRow(const uint8_t* bgr, const uint8_t* take, int32_t count, int32_t limit);
    const std::vector<TRGB>& Colours() const { return m_colours; }

private:
    std::vector<uint32_t> m_slots;  // colour | 1 << 24 when filled
    std::vector<TRGB> m_colours;
};

}  // namespace loopsmith
