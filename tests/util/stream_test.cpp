// A file is written to its last byte or the write fails with the system's
// reason, and a file replaced whole is either the old one or the new one.
#include "util/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/test_support.h"
#include "support/write_failure.h"

namespace loopsmith {
namespace {

namespace fs = std::filesystem;

// A few bytes wait in stdio's buffer until Close; a megabyte meets the full
// device within Write. Either way the reason is the system's.
TEST(TFileStream, AFullDeviceFailsAtWriteOrCloseWithTheSystemsReason) {
    for (size_t size : {size_t{10}, size_t{1} << 20}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes(size, 7);
        try {
            TFileStream file("/dev/full", TFileMode::Create);
            file.Write(bytes.data(), bytes.size());
            file.Close();
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.path(), "/dev/full");
            EXPECT_EQ(e.reason(), "No space left on device");
        }
    }
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SaveWholeFile, ReplacesOnlyWithAFileWrittenWhole) {
    struct Case {
        const char* name;
        uint64_t limit;  // bytes a file may hold
        bool replaced;
    } kCases[] = {{"fits", 1 << 20, true}, {"cut_short", 5000, false}, {"nothing_fits", 0, false}};
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    const std::vector<uint8_t> fresh(20000, 'n');
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = test::TempDir() / (std::string("save_whole_") + c.name);
        fs::create_directories(folder);
        const fs::path target = folder / "picture.png";
        test::WriteFile(target, old);
        std::string reason;
        {
            test::TFileSizeLimit limit(c.limit);
            try {
                SaveWholeFile(target, fresh);
            } catch (const EFileError& e) {
                EXPECT_EQ(e.path(), target);
                reason = e.reason();
            }
        }
        EXPECT_EQ(reason, c.replaced ? "" : "File too large");
        EXPECT_EQ(test::ReadFile(target), c.replaced ? fresh : old);
        EXPECT_EQ(listing(folder), std::vector<std::string>{"picture.png"});
    }
}

TEST(SaveWholeFile, ADeviceIsWrittenInPlace) {
    try {
        SaveWholeFile("/dev/full", std::vector<uint8_t>{1, 2, 3});
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.reason(), "No space left on device");
    }
    EXPECT_NO_THROW(SaveWholeFile("/dev/null", std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace loopsmith
