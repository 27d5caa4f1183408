#pragma once
// Writes an animation with the encoder's choices beyond the classic file:
// palettes of high quality or the classic quantizer's, dithering, frames
// after the first as the rectangle that changed, and the lossy LZW coder.
// Each frame is written once the next is known, since only then can its
// disposal be chosen: restoring to the background is what lets a later
// frame turn pixels transparent again. It is written on a second thread
// while the next frame is quantized.
// Thread-safe: one encoder serves one thread at a time; distinct encoders may run at once.

#include <cstdint>
#include <optional>
#include <vector>

#include "encode/colour_table.h"
#include "encode/encode_settings.h"
#include "encode/frame_optimizer.h"
#include "encode/frame_quantizer.h"
#include "encode/lossy_lzw.h"
#include "imaging/raster.h"
#include "util/worker.h"

namespace loopsmith {

class TStream;

// Small quality: the lossy setting used when the user gives none; measured
// to take 9 to 19 % off High's file for 1 to 2 dB of PSNR.
constexpr int32_t kSmallLossy = 50;
// Small's own in the first frame: measured on a screen recording, a dB
// better than Small's setting for 1 % more bytes.
constexpr int32_t kSmallFirstLossy = 20;
// High quality's own, in frames where most of the picture moves: measured on
// panned photographs, a fifth off the file for 0.4 dB.
constexpr int32_t kHighLossy = 35;

// The lossy setting a run of settings encodes with.
int32_t EffectiveLossy(const TEncodeSettings& settings);

class TGifEncoder {
public:
    // Writes to `out` from its position; the stream must outlive the encoder.
    TGifEncoder(TStream& out, const TEncodeSettings& settings);

    // The logical screen is the first frame's size; a later frame of
    // another size is placed at its top left, cut to the screen, with
    // transparency around it. Pixels of alpha below 255 are transparent.
    // Returns false once writing has failed.
    bool AddFrame(const TRaster& image, int32_t delayCs);
    // Writes the last frame and the trailer. Returns false when any write
    // failed.
    bool Finish();

    int32_t FrameCount() const { return m_frames; }
    bool Failed() const { return m_failed; }

private:
    struct TPending {
        TQuantizedFrame Frame;
        TRaster Source;  // the colours the frame stands for
        int32_t DelayCs = 0;
    };
    struct TRectTruth {
        std::vector<TRGB> Colours;     // what the rectangle's pixels stand for
        std::vector<uint8_t> Changed;  // 1 where that changed since the frame before
        int32_t Lossy = 0;             // the setting the rectangle is coded with
    };
    struct TChoice {
        TTableChoice Table;         // its indices as a decoder will show them
        std::vector<uint8_t> Data;  // LZW image data
    };

    void prepare(const TRaster& image, TRaster& work, std::vector<uint8_t>& opaque) const;
    void writeFrame(const TPending& pending, const TFrameRect& cleared, bool animated);
    void addTables(std::vector<TTableChoice>& tables, const TQuantizedFrame& frame,
                   const std::vector<uint8_t>& indices) const;
    bool mostlyMoves(const TRaster& source) const;
    const TRectTruth& rectTruth(const TRaster& source, const TFrameRect& rect, bool moving);
    TChoice encodeSmallest(std::vector<TTableChoice> tables, const TRectTruth& truth, int32_t width);
    TChoice encode(TTableChoice table, const TRectTruth& truth, int32_t lossy) const;
    static size_t cost(const TChoice& choice);
    void writeHead(const TQuantizedFrame& first, bool animated);
    void write(const std::vector<uint8_t>& bytes);

    TStream& m_out;
    TEncodeSettings m_settings;
    int32_t m_lossy = 0;
    TFrameQuantizer m_quantizer;
    std::optional<TPending> m_pending;
    TPending m_spare;                    // the last frame written, its buffers for the next
    std::vector<uint8_t> m_opaque;
    std::vector<uint8_t> m_firstOpaque;  // for the loop back to the start
    int32_t m_width = 0, m_height = 0;
    TScreen m_screen;
    TRaster m_lastSource;  // the frame written last, for a lossy coder
    TRectTruth m_truth;
    TGlobalTable m_global;
    int32_t m_frames = 0;  // added
    int32_t m_written = 0;
    bool m_traded = false;  // some frame went through the lossy coder
    bool m_failed = false;
    bool m_finished = false;
    // Last, so that they stop before the state they work on goes.
    TWorker m_trials;
    TWorker m_writer;
};

}  // namespace loopsmith
