/*
 * Writes the component's one image as a GIF: as a new file, into a given stream, or inserted into
 * an existing file. Each write first clears the abort flag and ends with finishWork. So OnProgress
 * receives 100 and OnFinishWork fires even when the image is empty and nothing was written.
 */
#include "frames/image_io.h"

#include "gif/gif_insert.h"
#include "gif/gif_writer.h"
#include "imaging/file_kind.h"
#include "util/stream.h"

namespace loopsmith {

// The context is built on m_aborting and forwards percentages to OnProgress only while a handler
// is set.
TProgressContext TImageIO::progressContext() {
    return TProgressContext(m_aborting, [this](void* sender, int percent) {
        if (OnProgress) OnProgress(sender, percent);
    }, this);
}

void TImageIO::finishWork() {
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork();
}

void TImageIO::SaveGifFile(const std::filesystem::path& fileName) {
    // The flag stays set if creating the file raises.
    m_aborting = true;
    TFileStream file(fileName, TFileMode::Create);
    m_aborting = false;
    if (!m_image.IsEmpty()) {
        TProgressContext ctx = progressContext();
        WriteGifStream(file, m_image, m_params, ctx);
        m_params.FileName = fileName.string();
        m_params.FileKind = fkGIF;
    }
    finishWork();
}

void TImageIO::SaveGifStream(TStream& stream) {
    m_aborting = false;
    if (!m_image.IsEmpty()) {
        TProgressContext ctx = progressContext();
        WriteGifStream(stream, m_image, m_params, ctx);
    }
    finishWork();
}

int32_t TImageIO::InsertGifFrame(const std::filesystem::path& fileName) {
    m_aborting = false;
    if (m_image.IsEmpty()) {
        finishWork();
        return 0;
    }
    TIOParams& p = m_params;
    // The logical screen grows to hold the image at its offset: a 300-wide image at GifLeft 50
    // raises a screen width of 320 to 350, while a screen width of 400 stays.
    if (p.GifScreenWidth < m_image.Width() + p.GifLeft) p.GifScreenWidth = m_image.Width() + p.GifLeft;
    if (p.GifScreenHeight < m_image.Height() + p.GifTop) p.GifScreenHeight = m_image.Height() + p.GifTop;
    int32_t result = 0;
    {
        // The inner scope closes the stream before WriteLoopExtension opens the file again by
        // name.
        TFileStream file(fileName, TFileMode::ReadWrite);
        TProgressContext ctx = progressContext();
        result = InsertGifFrameIntoStream(file, m_image, p, ctx);
    }
    // An aborted insert writes no loop extension.
    if (!m_aborting) WriteLoopExtension(fileName, 0, p.GifScreenWidth, p.GifScreenHeight);
    finishWork();
    return result;
}

}  // namespace loopsmith
