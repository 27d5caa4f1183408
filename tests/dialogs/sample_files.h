#pragma once
// Small files for the properties dialog's tests, written by other hands
// than the program's readers: GIFs by giflib, TIFFs byte by byte.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace loopsmith::dialogtest {

// An animated GIF of w x h frames, one per delay (hundredths of a second).
void WriteGif(const std::filesystem::path& path, int w, int h, const std::vector<int>& delaysCs);

// One 8-bit grey page with the Artist tag and two of the Windows fields.
struct TTiffPage {
    int width = 0, height = 0;
    std::string artist;     // ASCII
    std::u16string title;   // XPTitle
    std::u16string subject; // XPSubject
};

// A little-endian TIFF holding the pages in order, uncompressed.
std::vector<uint8_t> MakeTiff(const std::vector<TTiffPage>& pages);

}  // namespace loopsmith::dialogtest
