// Keeping every k-th checked entry: the kept ones carry the delays of the
// dropped ones after them, so the animation lasts exactly as long.

#include <gtest/gtest.h>

#include <optional>

#include "encode/gif_encoder.h"
#include "filesize/frame_drop.h"
#include "support/test_support.h"
#include "util/stream.h"

namespace loopsmith {
namespace {

// One entry on the same file, with its checked flag, frame index, own delay and source delay in
// ms; an unset optional means the entry has none.
TFrameListEntry entry(int32_t frame, bool checked = true, std::optional<int32_t> ownMs = {},
                      std::optional<int32_t> sourceMs = {}) {
    return TFrameListEntry{"f.gif", "", {checked, frame, ownMs, sourceMs}};
}

// What the export writes for the checked entries, in hundredths.
std::vector<int32_t> writtenDelaysCs(const std::vector<TFrameListEntry>& list, int32_t settingMs) {
    std::vector<int32_t> delays;
    for (const TFrameListEntry& e : list) {
        if (!e.Rec.Checked) continue;
        std::optional<int32_t> sourceCs;
        // Source delays are kept in ms, while FrameDelayCs takes hundredths, so 70 ms becomes 7.
        if (e.Rec.SourceDelayMs) sourceCs = *e.Rec.SourceDelayMs / 10;
        // The number of delays collected so far is the frame's position among written frames,
        // which FrameDelayCs uses for the first frame.
        delays.push_back(FrameDelayCs(e.Rec, sourceCs, settingMs, static_cast<int32_t>(delays.size())));
    }
    return delays;
}

int32_t sum(const std::vector<int32_t>& values) {
    int32_t total = 0;
    for (int32_t v : values) total += v;
    return total;
}

TEST(KeepEveryNthEntry, KeepsEveryKthCheckedEntryAndTheAnimationsLength) {
    const int32_t settingMs = 33;  // 3 hundredths each, where 33 * k would round otherwise
    const struct {
        const char* name;
        std::vector<TFrameListEntry> list;
    } cases[] = {
        {"the setting's delay", {entry(0), entry(1), entry(2), entry(3), entry(4), entry(5), entry(6)}},
        {"own delays, one of them odd",
         {entry(0, true, 100), entry(1, true, 45), entry(2), entry(3, true, 1000), entry(4, true, 15)}},
        // The first frame written takes the setting, not its source delay.
        {"animation frames", {entry(0, true, {}, 70), entry(1, true, {}, 120), entry(2, true, {}, 30), entry(3)}},
        {"unchecked entries among them",
         {entry(0, false), entry(1), entry(2, false, 500), entry(3), entry(4), entry(5, false), entry(6)}},
        {"one entry", {entry(9, true, 60)}},
    };
    for (const auto& c : cases) {
        for (int32_t k = 1; k <= 4; ++k) {
            SCOPED_TRACE(std::string(c.name) + ", every " + std::to_string(k));
            std::vector<int32_t> from;
            // For each kept entry, from receives that entry's index in the original list.
            const std::vector<TFrameListEntry> kept = KeepEveryNthEntry(c.list, k, settingMs, &from);
            ASSERT_EQ(kept.size(), from.size());
            // The total written duration, in hundredths, must not change, whatever is dropped.
            EXPECT_EQ(sum(writtenDelaysCs(kept, settingMs)), sum(writtenDelaysCs(c.list, settingMs)));

            int32_t position = 0;  // among the original's checked entries
            size_t next = 0;
            for (size_t i = 0; i < c.list.size(); ++i) {
                // Unchecked entries always stay in place; a checked one stays when its rank among
                // checked entries is a multiple of k. For the unchecked case with k = 2, ranks
                // 0..3 sit at indices 1, 3, 4 and 6, so 1 and 4 stay, along with 0, 2 and 5.
                const bool stays = !c.list[i].Rec.Checked || position % k == 0;
                position += c.list[i].Rec.Checked ? 1 : 0;
                if (!stays) continue;
                ASSERT_LT(next, kept.size());
                EXPECT_EQ(from[next], static_cast<int32_t>(i));
                EXPECT_EQ(kept[next].Rec.FrameIndex, c.list[i].Rec.FrameIndex);
                EXPECT_EQ(kept[next].Rec.Checked, c.list[i].Rec.Checked);
                if (kept[next].Rec.Checked) {
                    ASSERT_TRUE(kept[next].Rec.DelayMs.has_value());
                    // Each kept checked entry gets an explicit delay that is a whole number of
                    // hundredths, so it is written without rounding.
                    EXPECT_EQ(*kept[next].Rec.DelayMs % 10, 0);
                } else {
                    // Unchecked entries pass through with their delay unchanged.
                    EXPECT_EQ(kept[next].Rec.DelayMs, c.list[i].Rec.DelayMs);
                }
                ++next;
            }
            // The kept list holds nothing beyond the expected entries.
            EXPECT_EQ(next, kept.size());
        }
    }
}

TEST(FillSourceDelays, ReadsTheDelaysAnAnimationCarries) {
    const auto gif = test::TempDir() / "drop-delays.gif";
    {
        TFileStream file(gif, TFileMode::Create);
        TGifEncoder encoder(file, TEncodeSettings{});
        // In hundredths, so frames 0 and 2 should read back as 70 ms and 300 ms.
        const int32_t delays[] = {7, 12, 30};
        for (int32_t n = 0; n < 3; ++n)
            encoder.AddFrame(test::MakePhotoLike(16, 12, static_cast<uint32_t>(n)), delays[n]);
        ASSERT_TRUE(encoder.Finish());
        file.Close();
    }
    const auto png = std::filesystem::path(LOOPSMITH_TEST_DATA) / "png/rgb8_trns.png";
    // Frames 0 and 2, an entry with its own delay, an unchecked entry, a still PNG and a file that
    // does not exist.
    std::vector<TFrameListEntry> list = {
        {gif.string(), "", {true, 0, {}, {}}},      {gif.string(), "", {true, 2, {}, {}}},
        {gif.string(), "", {true, 1, 250, {}}},     {gif.string(), "", {false, 1, {}, {}}},
        {png.string(), "", {true, 0, {}, {}}},      {(test::TempDir() / "gone.gif").string(), "", {true, 0, {}, {}}},
    };
    FillSourceDelays(list);
    // 7 hundredths read back as 70 ms.
    EXPECT_EQ(list[0].Rec.SourceDelayMs, 70);
    EXPECT_EQ(list[1].Rec.SourceDelayMs, 300);
    // Its own delay wins anyway; unchecked entries are not written.
    EXPECT_EQ(list[2].Rec.SourceDelayMs, std::nullopt);
    EXPECT_EQ(list[3].Rec.SourceDelayMs, std::nullopt);
    // A still PNG carries no frame delay.
    EXPECT_EQ(list[4].Rec.SourceDelayMs, std::nullopt);
    // A missing file leaves the delay unset rather than stopping the fill.
    EXPECT_EQ(list[5].Rec.SourceDelayMs, std::nullopt);
}

}  // namespace
}  // namespace loopsmith
