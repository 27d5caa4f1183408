#pragma once
// A saved strip: the entries' files and frames, their checks and delays,
// the crop and the output settings, as a small JSON text file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "edit/strip_edits.h"
#include "render/export.h"

namespace loopsmith {

struct TProject {
    TEntryList Entries;
    TExportSettings Settings;
    std::optional<int64_t> MaxSizeBytes;  // the file-size limit, when set
};

// Paths of files in the project's folder or below it are stored relative
// to it, so that the folder can move; others stay absolute. The write goes
// through a temporary file: a failed write keeps the old project. Throws
// EFileError with the system's reason.
void WriteProject(const std::filesystem::path& file, const TProject& project);

// Reads a project; relative paths are taken from the project's folder. An
// entry whose file is gone stays an entry (reading it later says why).
// Throws EFileError when the file cannot be read, std::runtime_error with
// the reason when it is not a project.
TProject ReadProject(const std::filesystem::path& file);

}  // namespace loopsmith
