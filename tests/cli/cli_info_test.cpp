// `loopsmith-cli info` on videos: the size of the pictures, the frame count
// and the delay per frame, as the properties dialog shows them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "support/test_support.h"
#include "support/video_clips.h"

namespace loopsmith {
namespace {

TEST(CliInfo, VideosGiveSizeFramesAndDelay) {
    struct Case {
        const char* clip;
        int kind;
        const char* kindName;
    } const cases[] = {{"mpeg4.mp4", 0, "fkUnknown"}, {"raw_bgr24.avi", 15, "fkAVI"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::filesystem::path path = videotest::Clip(c.clip);
        ASSERT_FALSE(path.empty());
        const test::CliRun run = test::RunCli("info '" + path.string() + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        const auto info = nlohmann::json::parse(run.out);
        EXPECT_EQ(info["file_kind"], c.kind);
        EXPECT_EQ(info["file_kind_name"], c.kindName);
        EXPECT_EQ(info["width"], 32);
        EXPECT_EQ(info["height"], 24);
        EXPECT_EQ(info["dpi_x"], 300);
        EXPECT_EQ(info["frame_count"], 10);
        EXPECT_EQ(info["delay_ms"], 40);
    }
}

// Found by fuzzing: a rate of one frame in years once printed -2147483648.
TEST(CliInfo, AnAviDelayOutOfRangeFallsBackToOneAGifCarries) {
    const test::CliRun run = test::RunCli("info '" LOOPSMITH_TEST_DATA "/crash/avi-delay-overflow.avi'");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto info = nlohmann::json::parse(run.out);
    EXPECT_EQ(info["frame_count"], 8);
    EXPECT_EQ(info["delay_ms"], 100);
}

// Stills keep the keys they always had: no delay_ms beside gif_delay.
TEST(CliInfo, StillsHaveNoVideoDelay) {
    const test::CliRun run = test::RunCli("info --frame 1 '" LOOPSMITH_TEST_DATA "/gif/peers/local_palettes_pil.gif'");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto info = nlohmann::json::parse(run.out);
    EXPECT_EQ(info["gif_delay"], 10);
    EXPECT_FALSE(info.contains("delay_ms"));
    EXPECT_EQ(info.size(), 21u);
}

}  // namespace
}  // namespace loopsmith
