/*
 * Reads images through format readers. LoadFromFile decodes a full image with a given reader and
 * keeps it only when the read succeeds. ParamsFromFile detects the file's kind and lets that
 * kind's registry reader fill only the parameter set.
 */
#include "formats/detect.h"
#include "formats/format_registry.h"
#include "frames/image_io.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith {

bool TImageIO::LoadFromFile(const std::filesystem::path& fileName, const TImageReader& reader) {
    m_aborting = false;
    // A file that cannot be opened throws here, before the status, file name or image change.
    TFileStream file(fileName, TFileMode::Read);
    TRaster image;
    TProgressContext ctx = progressContext();
    m_status = reader.Read(file, image, m_params, ctx, /*paramsOnly=*/false);
    m_params.FileName = fileName.string();
    if (m_status.Ok()) m_image = std::move(image);
    else m_aborting = true;
    finishWork();
    return !m_aborting;
}

void TImageIO::ParamsFromFile(const std::filesystem::path& fileName) {
    m_aborting = false;
    m_status = {};
    const TFileKind kind = DetectFileKind(fileName, /*checkExtension=*/true);
    m_params.FileKind = kind;
    m_params.ClearInfo();
    m_params.FileName = fileName.string();
    if (kind == fkUnknown) return;
    const TImageReader* reader = EntryReader(FindFormatByKind(kind));
    if (!reader) return;
    // Open and read exceptions become a CannotOpen status instead of leaving the method.
    try {
        TFileStream file(fileName, TFileMode::Read);
        TRaster unused;
        // A parameters-only read reports no progress events.
        TProgressContext ctx(m_aborting);
        m_status = reader->Read(file, unused, m_params, ctx, /*paramsOnly=*/true);
    } catch (const std::exception& e) {
        m_aborting = true;
        m_status = ReadFailure(TReadError::CannotOpen, e.what());
    }
    // Any abort, whether thrown or set through the context, resets the kind to unknown.
    if (m_aborting) m_params.FileKind = fkUnknown;
}

}  // namespace loopsmith
