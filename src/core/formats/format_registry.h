#pragma once
// The ordered list of known formats. Extension lookups take the first
// matching entry, so the order of the built-in table is part of behaviour.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/file_kind.h"
#include "imaging/image_reader.h"

namespace loopsmith {

class TStream;

// How a format's files hold their frames; the frame source of a row is the
// one for its layout.
enum class TFrameLayout : uint8_t {
    Single,     // one picture
    Pages,      // images reached by index through the reader (TIFF pages, icon images, DICOM frames ...)
    Animation,  // a GIF: frame n is the logical screen after images 0..n
    Video,      // frames through the video backend
};

// A content test for a registered format: the stream stands at the start of
// the data and the routine may leave it anywhere.
using TFormatTestProc = std::function<bool(TStream& stream, TFileKind kind)>;

struct TFileFormatInfo {
    TFileKind Kind = fkUnknown;
    std::string Description;
    std::string Extensions;  // upper case, no dots, ";"-separated
    // A non-internal entry's extension overrides whatever the content says.
    bool Internal = false;
    uint16_t DialogPages = 0;  // pages of the save-parameter dialog; carried only
    // Whether the format has a read / write routine. Reading itself is
    // dispatched by kind, through Reader.
    bool ReadProc = false;
    bool WriteProc = false;
    // Empty answers false, as for every built-in format. It may run on
    // several threads at once.
    TFormatTestProc TestProc;
    const TImageReader* Reader = nullptr;
    TFrameLayout Layout = TFrameLayout::Single;

    bool MultiFrame() const { return Layout != TFrameLayout::Single; }
    // Whether files of the format can be turned into frames.
    bool Readable() const { return Layout == TFrameLayout::Video || (ReadProc && Reader && Reader->Decode); }
};

// Thread-safe: lookups, registration and unregistration may run on any threads at once; an entry found stays valid for the whole run.

// A copy of the list as it stands, built-in entries first.
std::vector<TFileFormatInfo> FileFormats();

// `extension` may carry one leading dot; case is ignored.
const TFileFormatInfo* FindFormatByExtension(std::string_view extension);
const TFileFormatInfo* FindFormatByKind(TFileKind kind);
// The entry's reader, or null when it has none (or there is no entry).
const TImageReader* EntryReader(const TFileFormatInfo* info);
// True when the name's extension finds an entry that has a read routine.
bool HasReaderForExtension(const std::filesystem::path& fileName);
// The row for video that only the video backend recognises: FFmpeg probes
// the content, so it takes whatever no other row claims.
const TFileFormatInfo& MediaFormat();

// The n-th (from 0) item of the kind's extensions, upper case; empty past
// the end or for a kind without an entry.
std::string FormatExtension(TFileKind kind, int n);

void RegisterFileFormat(TFileFormatInfo info);
// Removes the entry FindFormatByKind finds for `kind`, if any. A pointer to
// it that a lookup handed out stays valid.
void UnregisterFileFormat(TFileKind kind);

// The name's extension, lower case, from the last dot of the file name
// (empty when the name has no dot).
std::string FileNameExtension(const std::filesystem::path& fileName);

}  // namespace loopsmith
