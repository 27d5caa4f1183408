#include "frames/multi_image_io.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "formats/detect.h"
#include "formats/format_registry.h"
#include "frames/frame_caption.h"
#include "frames/frame_source.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// Like the toolkit's Trim: spaces and control characters at both ends go.
std::filesystem::path trimmed(const std::filesystem::path& name) {
    const auto& text = name.native();
    const auto isBlank = [](auto c) { return static_cast<unsigned long>(c) <= ' '; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? std::filesystem::path(text.substr(first - text.begin(), last - first))
                        : std::filesystem::path();
}

// Image 0 of the file through `reader`, alpha kept.
TReadStatus readFirstPicture(const TImageReader* reader, const std::filesystem::path& fileName, TRaster& picture,
                             int32_t& fullWidth, int32_t& fullHeight) {
    if (!reader) return ReadFailure(TReadError::UnknownFormat);
    if (TReadStatus status = CheckReadableFile(fileName); !status.Ok()) return status;
    errno = 0;
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName, TFileMode::Read);
    } catch (const EFileError&) {
        return FileOpenFailure(fileName.string(), errno);
    }
    TIOParams params;
    params.SetImageIndex(0);
    bool aborted = false;
    TProgressContext ctx(aborted);
    TRaster read;
    const TReadStatus status = reader->Read(*file, read, params, ctx, false);
    if (!status.Ok()) return status;
    picture = std::move(read);
    fullWidth = picture.Width();
    fullHeight = picture.Height();
    return {};
}

// Whether the strip reads its pictures the way the loader would on its own.
bool readsThroughRegistry(const TThumbStrip& view) {
    using TLoaderFunction = bool (*)(const std::filesystem::path&, TRaster&, int32_t&, int32_t&);
    const auto* loader = view.FileLoader.target<TLoaderFunction>();
    return loader && *loader == &LoadPictureWithRegistry;
}

}  // namespace

// The content decides; a kind without a reader (or no kind at all) falls
// back to the extension's entry.
bool LoadPictureWithRegistry(const std::filesystem::path& fileName, TRaster& picture, int32_t& fullWidth,
                             int32_t& fullHeight) {
    return readFirstPicture(ResolveFileFormat(fileName).Reader(), fileName, picture, fullWidth, fullHeight).Ok();
}

TMultiImageIO::~TMultiImageIO() {
    if (m_view) m_view->RemoveObserver(this);
}

// --- The strip and its records ---

void TMultiImageIO::AttachMView(TThumbStrip* view) {
    if (m_view == view) return;
    if (m_view) m_view->RemoveObserver(this);
    m_view = view;
    if (!m_view) return;
    m_view->AddObserver(this);
    // Records left from another strip would describe the wrong entries.
    resizeEntryParams(m_view->ImageCount());
    installFileLoader();
}

void TMultiImageIO::installFileLoader() {
    if (m_view && !m_view->FileLoader) m_view->FileLoader = LoadPictureWithRegistry;
}

void TMultiImageIO::resizeEntryParams(int32_t count) {
    const auto wanted = static_cast<size_t>(std::max(count, 0));
    m_entryParams.resize(std::min(wanted, m_entryParams.size()));
    while (m_entryParams.size() < wanted) m_entryParams.push_back(std::make_unique<TIOParams>());
}

TIOParams& TMultiImageIO::EntryParams(int32_t index) {
    return const_cast<TIOParams&>(std::as_const(*this).EntryParams(index));
}

const TIOParams& TMultiImageIO::EntryParams(int32_t index) const {
    if (index < 0 || index >= EntryParamsCount()) throw std::out_of_range("entry parameter index out of range");
    return *m_entryParams[static_cast<size_t>(index)];
}

TIOParams TMultiImageIO::newRecordAt(int32_t index) const {
    if (m_entryParams.empty()) return TIOParams();
    const auto at = static_cast<size_t>(std::clamp(index, 0, EntryParamsCount() - 1));
    TIOParams record = *m_entryParams[at];
    // The neighbour's comments and tags are its own file's, not this one's.
    record.ClearInfo();
    return record;
}

void TMultiImageIO::ImageInserted(int32_t index) {
    const auto at = static_cast<size_t>(std::clamp(index, 0, EntryParamsCount()));
    m_entryParams.insert(m_entryParams.begin() + static_cast<ptrdiff_t>(at),
                         std::make_unique<TIOParams>(newRecordAt(index)));
}

void TMultiImageIO::ImageDeleted(int32_t index) {
    if (index >= 0 && index < EntryParamsCount()) m_entryParams.erase(m_entryParams.begin() + index);
}

bool TMultiImageIO::isPermutation(std::span<const int32_t> sourceOf) const {
    if (sourceOf.size() != m_entryParams.size()) return false;
    std::vector<bool> seen(sourceOf.size());
    for (int32_t from : sourceOf) {
        if (from < 0 || static_cast<size_t>(from) >= seen.size() || seen[static_cast<size_t>(from)]) return false;
        seen[static_cast<size_t>(from)] = true;
    }
    return true;
}

void TMultiImageIO::ImagesReordered(std::span<const int32_t> sourceOf) {
    // A map that does not fit the records cannot be followed; keep at least
    // the count right rather than throw into the strip.
    if (!isPermutation(sourceOf)) return resizeEntryParams(m_view ? m_view->ImageCount() : 0);
    std::vector<std::unique_ptr<TIOParams>> reordered;
    reordered.reserve(sourceOf.size());
    for (int32_t from : sourceOf) reordered.push_back(std::move(m_entryParams[static_cast<size_t>(from)]));
    m_entryParams = std::move(reordered);
}

void TMultiImageIO::ImagesExchanged(int32_t a, int32_t b) {
    const int32_t n = EntryParamsCount();
    if (a >= 0 && b >= 0 && a < n && b < n)
        std::swap(m_entryParams[static_cast<size_t>(a)], m_entryParams[static_cast<size_t>(b)]);
}

void TMultiImageIO::ImagesCleared() { m_entryParams.clear(); }

// --- Running a path ---

int32_t TMultiImageIO::insertionPoint() const {
    const int32_t selected = m_view->SelectedIndex();
    return selected >= 0 && selected <= m_view->ImageCount() ? selected : m_view->ImageCount();
}

void TMultiImageIO::reportProgress(int percent) {
    if (OnProgress) OnProgress(this, percent);
}

void TMultiImageIO::reportFrameProgress(int32_t n, int32_t count) {
    if (count > 0) reportProgress(static_cast<int>(n * (100.0 / count)));
}

void TMultiImageIO::insertFrameEntry(TThumbStrip& view, int32_t p, TIOParams&& params, const TRaster& picture) {
    view.InsertImage(p);
    EntryParams(p) = std::move(params);
    try {
        view.SetPicture(p, picture);
    } catch (...) {
        removeFrameEntry(view, p);
        throw;
    }
}

void TMultiImageIO::walkFrames(TThumbStrip& view, const std::string& fileName, TFileKind kind,
                               const TFrameReader& read, const TEntryHook& inserted) {
    int32_t p = insertionPoint();
    for (int32_t n = 0;; ++n, ++p) {
        // A progress handler may have cancelled or taken the strip away.
        if (Aborted || m_view != &view) {
            fail(ReadFailure(TReadError::Cancelled));
            return;
        }
        TIOParams params = newRecordAt(p);
        params.SetImageIndex(n);
        TFrameStep step = read(n, params);
        if (!step.Picture) return;
        // Readers set the index fields of the file they read.
        params.SetImageIndex(n);
        params.FileName = fileName;
        params.FileKind = kind;
        insertFrameEntry(view, p, std::move(params), *step.Picture);
        view.SetImageDelay(p, step.DelayMs);
        view.SetBottomText(p, step.Caption.empty() ? FrameCaption(fileName, n, step.Count) : std::move(step.Caption));
        if (inserted) inserted(p, n);
        reportFrameProgress(n, step.Count);
        if (step.Count <= n + 1) return;
    }
}

void TMultiImageIO::removeFrameEntry(TThumbStrip& view, int32_t p) {
    // Inserting left the selected positions as numbers; taking the entry
    // back must too, or the next file would miss the insertion point.
    const std::vector<int32_t> selection = view.MultiSelectedIndices();
    const int32_t current = view.SelectedIndex();
    view.DeleteImage(p);
    view.DeselectAll();
    for (int32_t i : selection)
        if (i != current && i < view.ImageCount()) view.AddToSelection(i);
    if (current >= 0 && current < view.ImageCount()) view.AddToSelection(current);
}

void TMultiImageIO::finishWork(TThumbStrip& view) {
    view.UnlockUpdate();
    reportProgress(100);
    if (OnFinishWork) OnFinishWork();
}

void TMultiImageIO::runPath(const TPathBody& body) {
    Aborted = false;
    Status = {};
    if (!m_view) return;
    TThumbStrip& view = *m_view;
    view.LockUpdate();
    bool finished = true;
    try {
        finished = body(view);
    } catch (const EFileError& e) {
        fail(FileOpenFailure(e.path().string(), errno));
        finishWork(view);
        throw;
    } catch (...) {
        fail(ReadFailure(TReadError::Corrupt));
        finishWork(view);
        throw;
    }
    if (Aborted && Status.Ok()) Status = ReadFailure(TReadError::Corrupt);
    if (finished) finishWork(view);
    else view.UnlockUpdate();
}

void TMultiImageIO::runStreamPath(TStream& stream, const TStreamBody& body) {
    runPath([&](TThumbStrip& view) {
        body(view, stream, std::string());
        return true;
    });
}

void TMultiImageIO::runFilePath(const std::filesystem::path& fileName, const TStreamBody& body) {
    runPath([&](TThumbStrip& view) {
        TFileStream file(fileName, TFileMode::Read);
        body(view, file, utf8Name(fileName));
        return true;
    });
}

std::string TMultiImageIO::utf8Name(const std::filesystem::path& fileName) {
    const std::u8string name = fileName.u8string();
    return std::string(name.begin(), name.end());
}

// --- Choosing the path ---

void TMultiImageIO::LoadFramesFromFile(const std::filesystem::path& fileName) {
    if (trimmed(fileName).empty()) {
        Aborted = true;
        Status = ReadFailure(TReadError::FileMissing, "no file name");
        return;
    }
    const TFileFormat format = ResolveFileFormat(fileName);
    loadWithFormat(fileName, *FrameFormatOf(format), format);
}

void TMultiImageIO::LoadFramesOfKind(const std::filesystem::path& fileName, TFileKind kind) {
    const TFileFormatInfo* row = FindFormatByKind(kind);
    if (!row || !row->MultiFrame() || !row->Readable()) return LoadFramesByExtension(fileName);
    loadWithFormat(fileName, *row, ResolveFileFormat(fileName));
}

void TMultiImageIO::LoadFramesByExtension(const std::filesystem::path& fileName) {
    const std::filesystem::path name = trimmed(fileName);
    if (name.empty()) {
        Aborted = true;
        Status = ReadFailure(TReadError::FileMissing, "no file name");
        return;
    }
    const TFileFormat format = ResolveFileFormat(name);
    const TFileFormatInfo* row = format.ExtensionEntry;
    loadWithFormat(name, row && row->Readable() ? *row : MediaFormat(), format);
}

// The one place the loader looks at a row: its layout picks the walk.
void TMultiImageIO::loadWithFormat(const std::filesystem::path& fileName, const TFileFormatInfo& row,
                                   const TFileFormat& format) {
    Status = {};
    Aborted = false;
    // A name that is no file to read goes no further, and adds nothing.
    if (TReadStatus status = CheckFileForFormat(fileName, row); !status.Ok()) {
        fail(status);
        runPath([&](TThumbStrip&) {
            fail(status);
            return true;
        });
        return;
    }
    switch (row.Layout) {
        case TFrameLayout::Animation: return LoadGIFFrames(fileName);
        case TFrameLayout::Pages: return loadPages(fileName, row.Kind, EntryReader(&row));
        case TFrameLayout::Video: return row.Kind == fkAVI ? LoadAVIFrames(fileName) : LoadMediaFrames(fileName);
        case TFrameLayout::Single: break;
    }
    if (m_view) loadSingleImage(*m_view, fileName, row, format);
}

void TMultiImageIO::fail(TReadStatus status) {
    Aborted = true;
    if (Status.Ok()) Status = std::move(status);
}

// The strip reads the picture itself; through the registry, a picture it
// cannot read leaves no entry, only its reason. No progress or finish event belongs to this path.
void TMultiImageIO::loadSingleImage(TThumbStrip& view, const std::filesystem::path& fileName,
                                    const TFileFormatInfo& row, const TFileFormat& format) {
    installFileLoader();
    const int32_t p = view.InsertImage(insertionPoint());
    TIOParams& params = EntryParams(p);
    params.FileName = utf8Name(fileName);
    view.SetBottomText(p, FrameCaption(params.FileName, 0, 1));
    params.SetImageIndex(0);
    params.FileKind = (format.ExtensionEntry ? *format.ExtensionEntry : row).Kind;
    TReadStatus status;
    // A loader of the caller's own decides what its placeholder means (the
    // CLI's export reads no pictures at all here).
    if (!readsThroughRegistry(view)) {
        view.LoadPictureFromFile(p, fileName);
        return;
    } else {
        // The content's reader first, then the extension's, as the registry's loader would.
        const TImageReader* reader = format.Reader() ? format.Reader() : EntryReader(&row);
        view.LoadPictureFromFile(p, fileName, [&](const std::filesystem::path& path, TRaster& picture,
                                                  int32_t& fullWidth, int32_t& fullHeight) {
            status = readFirstPicture(reader, path, picture, fullWidth, fullHeight);
            return status.Ok();
        });
    }
    if (status.Ok()) return;
    removeFrameEntry(view, p);
    fail(std::move(status));
}

}  // namespace loopsmith
