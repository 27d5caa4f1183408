#pragma once
// Recognising a file's kind from its content, with the file name's
// extension deciding where the content is ambiguous.
// Thread-safe: detection may run on several threads at once, the registered formats' test routines with it.

#include <filesystem>
#include <string>

#include "imaging/file_kind.h"

namespace loopsmith {

class TStream;
struct TFileFormatInfo;
struct TImageReader;

// The loaders pass checkExtension = false; the parameters-only read passes
// true, so content and extension must agree. Never throws: a missing,
// unreadable or unrecognised file gives fkUnknown. Only regular files are
// opened.
TFileKind DetectFileKind(const std::filesystem::path& fileName, bool checkExtension) noexcept;

// One file's format, found once and handed down a load.
struct TFileFormat {
    TFileKind Kind = fkUnknown;  // DetectFileKind(name, false)
    const TFileFormatInfo* KindEntry = nullptr;  // the registry's entry for Kind
    std::string Extension;  // FileNameExtension(name)
    const TFileFormatInfo* ExtensionEntry = nullptr;  // the entry the extension finds

    // What reads the file's picture: the kind's reader, else the
    // extension's; null when neither entry has one.
    const TImageReader* Reader() const;
    // The reader of `kind`'s entry, looked up only for a kind other than
    // the file's own.
    const TImageReader* ReaderOfKind(TFileKind kind) const;
};

// Never throws; a name that is no readable file still gets its extension.
TFileFormat ResolveFileFormat(const std::filesystem::path& fileName) noexcept;

// Tests the data from the stream's current position, where the stream is
// left again on return. Never throws.
TFileKind DetectStreamKind(TStream& stream) noexcept;

// Whether the camera raw decoder recognises the data at the stream's
// position (the stream may be left anywhere).
bool IdentifyCameraRaw(TStream& stream);

}  // namespace loopsmith
