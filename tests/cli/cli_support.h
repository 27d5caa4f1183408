#pragma once
// Running loopsmith-cli from the tests and reading what it writes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/raster.h"

namespace loopsmith::test {

struct CliRun {
    int status = -1;
    std::string out, err;
};

// With `fileSizeLimit`, the program may write files of at most that many
// bytes (a multiple of 512): past it a write fails with "File too large".
CliRun RunCli(const std::string& arguments, uint64_t fileSizeLimit = 0);
// An 8-bit RGBA PNG as px24RGB with an alpha plane; empty when unreadable.
TRaster ReadPng(const std::filesystem::path& path);

}  // namespace loopsmith::test
