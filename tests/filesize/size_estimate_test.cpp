// The window's size estimate against the files the export saves.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "filesize/filesize_inputs.h"
#include "filesize/size_estimate.h"
#include "render/image_view.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

using filesizetest::Input;

// Returns a copy of the settings with only the encode quality replaced, so every case starts from
// the input's own size and other options.
TExportSettings withQuality(TExportSettings s, TGifQuality quality) {
    s.Encode.Quality = quality;
    return s;
}

// For each of the three inputs at both Standard and High quality, the estimate must land within 15
// % of a plain export's byte count. For example, a saved file of 200000 bytes accepts any estimate
// from 170000 to 230000. The whole list counts as frames, while the sampled frames stay at or
// below QuickSampleFrames for that encoding.
TEST(SizeEstimate, WithinFifteenPercentOfTheSavedFile) {
    for (const Input* input : {&filesizetest::VideoClip(), &filesizetest::Photos(), &filesizetest::ScreenRecording()}) {
        // An input whose list came out empty, such as a clip that could not be made, is skipped
        // rather than failed.
        if (input->list.empty()) continue;
        const std::vector<TRaster> thumbs = filesizetest::Thumbnails(input->list);
        // The lambda captures thumbs by reference and hands out pointers into it. This holds
        // because thumbs lives in the same loop body as every estimate that calls the lambda.
        const TThumbnailOf thumbnailOf = [&](size_t i) { return &thumbs[i]; };
        for (const TGifQuality quality : {TGifQuality::Standard, TGifQuality::High}) {
            const TExportSettings s = withQuality(input->settings, quality);
            SCOPED_TRACE(input->name + (quality == TGifQuality::High ? ", high" : ", standard"));
            const auto saved = static_cast<double>(filesizetest::PlainExport(input->list, s).size());
            // A null cancel flag means nothing can stop the estimate.
            const TSizeEstimate estimate = EstimateGifSize(input->list, s, nullptr, thumbnailOf);
            ASSERT_TRUE(estimate.Error.empty()) << estimate.Error;
            EXPECT_EQ(estimate.Frames, static_cast<int32_t>(input->list.size()));
            EXPECT_LE(estimate.SampledFrames, QuickSampleFrames(s.Encode));
            EXPECT_NEAR(static_cast<double>(estimate.Bytes) / saved, 1.0, 0.15) << estimate.Bytes << " vs " << saved;
        }
    }
}

// With every entry in the sample there is nothing to guess: the encoding
// is the export's own.
TEST(SizeEstimate, EveryEntrySampledIsTheSavedSize) {
    const Input& input = filesizetest::ScreenRecording();
    // Seven entries with the fourth one unchecked leave six to export. A sample of 6 therefore
    // covers every exported entry, and the estimate has to equal the export's size to the byte.
    std::vector<TFrameListEntry> list(input.list.begin(), input.list.begin() + 7);
    list[3].Rec.Checked = false;
    TEncodeSettings colours;
    colours.Colors = 32;
    colours.Lossy = 40;
    // Three encodings are tried: a default-constructed one, which the trace labels classic, the
    // input's settings at Small quality, and 32 colours with a lossy value of 40.
    for (const TEncodeSettings& encode : {TEncodeSettings{}, withQuality(input.settings, TGifQuality::Small).Encode,
                                          colours}) {
        TExportSettings s = input.settings;
        s.Encode = encode;
        SCOPED_TRACE(encode.IsClassic() ? "classic" : encode.Quality == TGifQuality::Small ? "small" : "32 colours");
        TImageView view;
        TSizeEstimator estimator(view);
        const TSizeEstimate estimate = estimator.Estimate(list, s, 6);
        EXPECT_EQ(estimate.SampledFrames, 6);
        EXPECT_EQ(estimate.Bytes, static_cast<int64_t>(filesizetest::PlainExport(list, s).size()));
    }
}

// A smaller size of the same shape comes from the entries rendered before.
TEST(SizeEstimate, SmallerSizeFromTheRenderedEntries) {
    const Input& input = filesizetest::VideoClip();
    if (input.list.empty()) GTEST_SKIP() << "ffmpeg could not make the clip";
    // On a copy of the clip that is gone by the second estimate: only what
    // was rendered can answer it.
    const auto copy = test::TempDir() / "estimate-copy.mp4";
    std::filesystem::copy_file(input.list[0].FullPath, copy, std::filesystem::copy_options::overwrite_existing);
    std::vector<TFrameListEntry> list = input.list;
    for (TFrameListEntry& e : list) e.FullPath = copy.string();
    TImageView view;
    TSizeEstimator estimator(view);
    // The first estimate renders the entries from the copy. Closing the video and then deleting
    // the copy means the second estimate cannot reopen the source.
    ASSERT_GT(estimator.Estimate(list, input.settings, 12).Bytes, 0);
    view.CloseVideo();
    std::filesystem::remove(copy);

    TExportSettings smaller = input.settings;
    smaller.Width = 96;
    smaller.Height = 72;
    const TSizeEstimate estimate = estimator.Estimate(list, smaller, 12);
    ASSERT_TRUE(estimate.Error.empty()) << estimate.Error;
    // The reference export reads the original clip, because the copy no longer exists.
    const auto saved = static_cast<double>(filesizetest::PlainExport(input.list, smaller).size());
    EXPECT_NEAR(static_cast<double>(estimate.Bytes) / saved, 1.0, 0.15);
}

// Every failure gives 0 bytes. Error cases carry text that names the cause and leave Cancelled
// false. The cancelled case has an empty Error and Cancelled true; its search for "" still passes,
// because find("") returns 0, not npos, even on an empty string.
TEST(SizeEstimate, FailuresSayWhy) {
    const Input& input = filesizetest::Photos();
    std::vector<TFrameListEntry> unchecked = input.list;
    for (TFrameListEntry& e : unchecked) e.Rec.Checked = false;
    // This is one checked record that points at a file in the temp folder that was never written.
    const std::vector<TFrameListEntry> missing = {{(test::TempDir() / "gone.jpg").string(), "", {true, 0, {}, {}}}};
    TExportSettings empty = input.settings;
    // A width of 0 leaves the export with no output size.
    empty.Width = 0;
    // The flag is already set, so the estimate sees the cancellation as soon as it checks.
    std::atomic<bool> stop{true};
    const struct {
        const char* name;
        const std::vector<TFrameListEntry>& list;
        const TExportSettings& settings;
        const std::atomic<bool>* cancel;
        const char* error;
    } cases[] = {
        {"no checked entry", unchecked, input.settings, nullptr, "no entry is checked"},
        {"missing source", missing, input.settings, nullptr, "gone.jpg"},
        {"no output size", input.list, empty, nullptr, "size"},
        {"cancelled", input.list, input.settings, &stop, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TSizeEstimate estimate = EstimateGifSize(c.list, c.settings, c.cancel);
        EXPECT_EQ(estimate.Bytes, 0);
        EXPECT_EQ(estimate.Cancelled, c.cancel != nullptr);
        EXPECT_NE(estimate.Error.find(c.error), std::string::npos) << estimate.Error;
        EXPECT_EQ(estimate.Error.empty(), c.cancel != nullptr);
    }
}

}  // namespace
}  // namespace loopsmith
