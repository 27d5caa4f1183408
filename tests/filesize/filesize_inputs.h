#pragma once
// The inputs the file-size tests share, made once per test program in the
// temporary folder: a clip with motion made by ffmpeg, the photographs and
// PNG pictures of tests/data, and a screen recording drawn here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "render/export.h"

namespace loopsmith::filesizetest {

struct Input {
    std::string name;
    std::vector<TFrameListEntry> list;  // empty when it could not be made
    TExportSettings settings;           // the user's: standard quality, the input's size and delay
};

// testsrc2 at 128 x 96, 60 frames at 25 fps (MPEG-4), an entry per frame.
const Input& VideoClip();
// Ten JPEG and PNG fixtures of tests/data stretched to 128 x 96, 200 ms each.
const Input& Photos();
// 40 frames of 160 x 120: a window on a flat desktop, a line of text
// typed every 5 frames, a pointer moving across (PPM files).
const Input& ScreenRecording();

// The file ExportGif writes for the list and settings.
std::vector<uint8_t> PlainExport(const std::vector<TFrameListEntry>& list, const TExportSettings& settings);

// Each checked entry reduced into a 60 x 60 box, as the strip's
// thumbnails are, by list index (null for unchecked entries).
std::vector<TRaster> Thumbnails(const std::vector<TFrameListEntry>& list);

}  // namespace loopsmith::filesizetest
