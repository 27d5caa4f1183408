// The strip commands, frame timing, video range picking and project files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "edit/frame_timing.h"
#include "edit/project_file.h"
#include "edit/strip_edits.h"
#include "video/video_range.h"
#include "support/test_support.h"

namespace loopsmith {
namespace {

// Entries named by number: file "n" frame n, so order shows in both.
TEntryList numbered(int count) {
    TEntryList list;
    for (int i = 0; i < count; ++i) {
        TFrameListEntry e;
        e.FullPath = std::to_string(i);
        e.Rec.FrameIndex = i;
        list.push_back(e);
    }
    return list;
}

// Frame indices in list order, the form every strip test compares.
std::vector<int> frames(const TEntryList& list) {
    std::vector<int> out;
    for (const TFrameListEntry& e : list) out.push_back(e.Rec.FrameIndex);
    return out;
}

// An empty selection acts on every entry. Selected positions are reversed among themselves:
// positions 1, 3 and 4 hold 1, 3 and 4 and receive 4, 3 and 1. A yo-yo goes back without repeating
// either end, so the selection 1..3 adds only 2. Duplicating puts copies of all selected entries
// after the last one.
TEST(StripCommands, ReorderAndCopyTheSelectionOrAll) {
    struct Case {
        const char* name;
        void (*command)(TEntryList&, TSelection);
        int count;
        std::vector<int32_t> selection;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"reverse all", ReverseEntries, 5, {}, {4, 3, 2, 1, 0}},
        {"reverse the selection in its places", ReverseEntries, 6, {1, 3, 4}, {0, 4, 2, 3, 1, 5}},
        {"yo-yo of n makes 2n - 2", YoYoEntries, 5, {}, {0, 1, 2, 3, 4, 3, 2, 1}},
        {"yo-yo of two adds nothing", YoYoEntries, 2, {}, {0, 1}},
        {"yo-yo of one keeps it", YoYoEntries, 1, {}, {0}},
        {"yo-yo of a selection goes back after its last entry", YoYoEntries, 6, {1, 2, 3}, {0, 1, 2, 3, 2, 4, 5}},
        {"duplicate copies after the last selected", DuplicateEntries, 4, {0, 2}, {0, 1, 2, 0, 2, 3}},
        {"an index past the end is ignored", ReverseEntries, 3, {0, 2, 9}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEntryList list = numbered(c.count);
        c.command(list, c.selection);
        EXPECT_EQ(frames(list), c.expected);
    }
}

// Each delay is a multiple of 10 ms, and the summed delays stay within 10 ms of the real frame
// starts, whether or not a frame lasts a whole number of hundredths.
TEST(FrameTiming, RatesThatDoNotDivideAHundredAlternateAndKeepRealTime) {
    for (double fps : {15.0, 24.0, 29.97, 30.0, 12.0, 7.0}) {
        SCOPED_TRACE(fps);
        std::vector<double> starts;
        for (int k = 0; k < 300; ++k) starts.push_back(k * 1000.0 / fps);
        const std::vector<int32_t> delays = DelaysKeepingTime(starts, 300 * 1000.0 / fps);
        double at = 0;
        for (size_t k = 0; k < delays.size(); ++k) {
            EXPECT_LE(std::abs(at - starts[k]), 10.0) << "frame " << k;
            EXPECT_EQ(delays[k] % 10, 0);
            at += delays[k];
        }
        EXPECT_LE(std::abs(at - 300 * 1000.0 / fps), 10.0);
    }
    // 15 fps: 66.7 ms a frame.
    const double starts[] = {0, 1000.0 / 15, 2000.0 / 15, 3000.0 / 15};
    // The starts 0, 66.7, 133.3 and 200 and the end 266.7 sit nearest to 0, 70, 130, 200 and 270,
    // and the delays are the steps between those.
    EXPECT_EQ(DelaysKeepingTime(starts, 4000.0 / 15), (std::vector<int32_t>{70, 60, 70, 70}));
    // Above 50 fps a computed delay stays at 20 ms.
    const double fast[] = {0, 10, 20};
    // Here the floor wins over real time: the three frames last 60 ms against the 30 asked for.
    EXPECT_EQ(DelaysKeepingTime(fast, 30), (std::vector<int32_t>{20, 20, 20}));
}

// In these cases an entry's own delay serves at every position. A source delay is passed over at
// position 0, where the default 100 ms stands, but is used at position 1. FrameDelayCs must give
// the same answer in hundredths when handed the source delay in that unit.
TEST(FrameTiming, EveryEntryHasItsOwnDelayAndNoneTakesItsNeighbours) {
    TFrameEntryRec plain, gif, own;
    gif.SourceDelayMs = 70;
    own.DelayMs = 40;
    struct Case {
        const TFrameEntryRec* rec;
        int32_t k;
        int32_t expectedMs;
    } cases[] = {{&plain, 0, 100}, {&plain, 3, 100}, {&gif, 0, 100}, {&gif, 1, 70}, {&own, 0, 40}, {&own, 5, 40}};
    for (const Case& c : cases) {
        EXPECT_EQ(EntryDelayMs(*c.rec, 100, c.k), c.expectedMs);
        EXPECT_EQ(FrameDelayCs(*c.rec, c.rec->SourceDelayMs ? std::optional<int32_t>(*c.rec->SourceDelayMs / 10)
                                                            : std::nullopt,
                               100, c.k),
                  c.expectedMs / 10);
    }
}

TEST(StripCommands, SpeedScalesTheTimeLineAndKeepsTheFloor) {
    TEntryList list = numbered(4);
    list[1].Rec.DelayMs = 70;
    list[2].Rec.SourceDelayMs = 50;
    SpeedUpEntries(list, {}, 2.0, 100);
    // 100, 70, 50, 100 ms at twice the speed: starts 0, 50, 85, 110, end 160.
    std::vector<int32_t> delays;
    for (const TFrameListEntry& e : list) delays.push_back(*e.Rec.DelayMs);
    // 85 ms rounds to 90, so the points 0, 50, 90, 110 and 160 give these steps; the third entry's
    // source delay counted at its position 2.
    EXPECT_EQ(delays, (std::vector<int32_t>{50, 40, 20, 50}));
    // At ten times the speed every delay would fall below the floor, so each one is raised to it.
    SpeedUpEntries(list, {}, 10.0, 100);
    for (const TFrameListEntry& e : list) EXPECT_EQ(*e.Rec.DelayMs, kMinComputedDelayMs);
}

TRaster flat(uint8_t level) {
    // An 8 x 6 grey picture, so any difference between two of them comes only from the pixels a
    // test changes.
    TRaster r(8, 6, px24RGB);
    for (int32_t y = 0; y < r.Height(); ++y)
        for (int32_t x = 0; x < r.Width(); ++x) r.SetPixelRGB(x, y, MakeRGB(level, level, level));
    return r;
}

TEST(StripCommands, DuplicatesMergeWithTheirDelaysAndIdleEndsGo) {
    // Pictures by level: held runs of 10 and 30, a noisy copy of 50.
    const std::vector<uint8_t> levels = {10, 10, 10, 20, 30, 30, 40, 50, 50};
    TEntryList list = numbered(static_cast<int>(levels.size()));
    list[8].Rec.Checked = false;  // not played: never merged
    list[4].Rec.DelayMs = 40;
    // Pictures are found through each current entry's frame number, because removal shifts entries
    // and a bare position would then point at the wrong level.
    const auto picture = [&](size_t i) {
        TRaster r = flat(levels[static_cast<size_t>(list[i].Rec.FrameIndex)]);
        if (list[i].Rec.FrameIndex == 5) r.SetPixelRGB(3, 3, MakeRGB(33, 30, 30));  // encoder noise
        return r;
    };
    RemoveDuplicateFrames(list, {}, 100, picture);
    // Entries 0..2 merge into one of 3 x 100 ms, and 4 with its 40 ms plus the noisy 5 make 140.
    // Entries 7 and 8 stay apart because 8 is unchecked. Entry 3 keeps no delay of its own, as
    // nothing merged into it.
    EXPECT_EQ(frames(list), (std::vector<int>{0, 3, 4, 6, 7, 8}));
    EXPECT_EQ(list[0].Rec.DelayMs, 300);
    EXPECT_FALSE(list[1].Rec.DelayMs);
    EXPECT_EQ(list[2].Rec.DelayMs, 140);

    TEntryList idle = numbered(static_cast<int>(levels.size()));
    // The leading run of 10 shrinks to its last frame, 2, and the trailing copy of 50 goes, since
    // frame 8 is checked in this list.
    TrimIdleEnds(idle, [&](size_t i) { return flat(levels[static_cast<size_t>(idle[i].Rec.FrameIndex)]); });
    EXPECT_EQ(frames(idle), (std::vector<int>{2, 3, 4, 5, 6, 7}));
}

TEST(StripCommands, LookingAlikeAllowsNoiseButNotChange) {
    const TRaster a = flat(100);
    TRaster noisy = a, moved = a, resized(9, 6, px24RGB);
    // One pixel off by a few levels counts as noise; four black pixels in a row, another size, or
    // one pixel turned clear do not.
    noisy.SetPixelRGB(1, 1, MakeRGB(104, 98, 100));
    for (int32_t x = 0; x < 4; ++x) moved.SetPixelRGB(x, 2, MakeRGB(0, 0, 0));
    EXPECT_TRUE(PicturesLookAlike(a, noisy));
    EXPECT_FALSE(PicturesLookAlike(a, moved));
    EXPECT_FALSE(PicturesLookAlike(a, resized));
    TRaster clear = a;
    clear.AlphaChannel().Scanline(0)[0] = 0;
    EXPECT_FALSE(PicturesLookAlike(a, clear));
}

// Each pick at time t takes the last frame whose start is at or before t, stepping by 1 / fps from
// the range start until the range end or the clip's end.
TEST(VideoRange, TheLastFrameStartedAtEachTime) {
    constexpr int64_t k30 = 333333;  // 30 fps as a media step, rounded to 100 ns
    struct Case {
        const char* name;
        int32_t count;
        int64_t step;  // 100-ns units
        TVideoRange range;
        std::vector<int> first;  // the first frames picked
        size_t size;
        int lastFrame;
    };
    // For 2 s to 5 s at 10 fps, 2.0 s is frame 60, 2.1 s is frame 63, and the 30th pick, at 4.9 s,
    // is frame 147. With a 33.3667 ms step, 0.1 s is 2.997 frames and so frame 2, and the 10.01 s
    // clip takes picks from 0.0 s to 10.0 s, 101 of them ending on frame 299. At 20 fps over 0.1 s
    // frames, each frame repeats twice.
    const Case cases[] = {
        {"whole clip at its rate", 90, k30, {}, {0, 1, 2}, 90, 89},
        {"2 s to 5 s at 10 fps", 180, k30, {2, 5, 10}, {60, 63, 66}, 30, 147},
        {"30000/1001 as a media step, at 10 fps", 300, 333667, {0, std::nullopt, 10}, {0, 2, 5, 8}, 101, 299},
        {"faster than the clip repeats frames", 30, 1'000'000, {0, 1, 20}, {0, 0, 1, 1}, 20, 9},
        {"end past the clip stops at it", 60, k30, {1, 99, 5}, {30, 36}, 5, 54},
        {"a range after the clip holds nothing", 60, k30, {5, 6, 10}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 10,000,000 timescale makes each step a count of 100 ns units.
        const std::vector<TPickedFrame> picked = PickVideoFrames(c.count, c.step, 10'000'000, c.range);
        ASSERT_EQ(picked.size(), c.size);
        for (size_t k = 0; k < c.first.size(); ++k) EXPECT_EQ(picked[k].Frame, c.first[k]) << "entry " << k;
        if (!picked.empty()) {
            EXPECT_EQ(picked.back().Frame, c.lastFrame);
        }
    }
}

TEST(VideoRange, AnAviRateIsExact) {
    // 30000/1001 fps: frame 3 starts at 100.1 ms, so 0.1 s still shows frame 2.
    const std::vector<TPickedFrame> picked = PickVideoFrames(300, 1001, 30000, {0, 1, 10});
    ASSERT_EQ(picked.size(), 10u);
    EXPECT_EQ(picked[1].Frame, 2);
    EXPECT_EQ(picked[9].Frame, 26);
    // A clip without frame times gives nothing rather than a guess.
    EXPECT_TRUE(PickVideoFrames(300, 0, 1, {}).empty());
}

TEST(ProjectFile, MovesWithItsFilesAndKeepsEverything) {
    // Two files sit under the project folder, one of them in a subfolder, and one lies outside it.
    const auto folder = test::TempDir() / "project";
    std::filesystem::create_directories(folder / "clips");
    TProject project;
    project.Entries = numbered(3);
    project.Entries[0].FullPath = (folder / "clips" / "a.mp4").string();
    project.Entries[1].FullPath = (folder / "b.png").string();
    project.Entries[2].FullPath = "/elsewhere/c.gif";
    project.Entries[1].Rec.Checked = false;
    project.Entries[2].Rec.DelayMs = 70;
    project.Entries[2].Rec.SourceDelayMs = 50;
    project.Settings.Width = 320;
    project.Settings.SizeMode = -1;
    project.Settings.Crop = TPixelRect{4, 5, 60, 70};
    project.Settings.Encode.Quality = TGifQuality::Small;
    project.Settings.Encode.Loop = 3;
    project.MaxSizeBytes = 5 << 20;
    WriteProject(folder / "p.json", project);

    const auto moved = test::TempDir() / "moved";
    // After the whole folder is renamed, the paths under it follow the project file, while the
    // outside path stays as written.
    std::filesystem::rename(folder, moved);
    const TProject back = ReadProject(moved / "p.json");
    ASSERT_EQ(back.Entries.size(), 3u);
    EXPECT_EQ(back.Entries[0].FullPath, (moved / "clips" / "a.mp4").string());
    EXPECT_EQ(back.Entries[1].FullPath, (moved / "b.png").string());
    EXPECT_EQ(back.Entries[2].FullPath, "/elsewhere/c.gif");
    EXPECT_EQ(frames(back.Entries), frames(project.Entries));
    EXPECT_FALSE(back.Entries[1].Rec.Checked);
    EXPECT_EQ(back.Entries[2].Rec.DelayMs, 70);
    EXPECT_EQ(back.Entries[2].Rec.SourceDelayMs, 50);
    // A delay that was never set comes back unset rather than as a value.
    EXPECT_FALSE(back.Entries[0].Rec.DelayMs);
    EXPECT_EQ(back.Settings.Width, 320);
    EXPECT_EQ(back.Settings.SizeMode, -1);
    EXPECT_EQ(back.Settings.Crop, project.Settings.Crop);
    EXPECT_EQ(back.Settings.Encode.Quality, TGifQuality::Small);
    EXPECT_EQ(back.Settings.Encode.Loop, 3);
    EXPECT_EQ(back.MaxSizeBytes, project.MaxSizeBytes);
}

// Each bad file must raise std::runtime_error with the reason in its message; a read that returns
// normally is itself a failure.
TEST(ProjectFile, WhatIsNoProjectSaysWhy) {
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    } cases[] = {
        {"not JSON", "{entries", "not a readable project"},
        {"another JSON file", "{\"name\": 1}", "not a project file"},
        {"a width out of range", "{\"loopsmith_project\":1,\"settings\":{\"width\":0},\"entries\":[]}", "width 0"},
        {"an unknown quality", "{\"loopsmith_project\":1,\"settings\":{\"quality\":\"best\"},\"entries\":[]}",
         "unknown quality"},
        {"an entry without a file", "{\"loopsmith_project\":1,\"entries\":[{\"frame\":1}]}", "not a readable project"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = test::TempDir() / "bad.json";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // ReadProject opens it, and each case overwrites the one before.
        std::ofstream(file) << c.text;
        try {
            ReadProject(file);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace loopsmith
