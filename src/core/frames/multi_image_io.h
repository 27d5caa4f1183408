#pragma once
// The multi-frame loader: turns one file into a run of new entries of the
// thumbnail strip, one per frame, page or image, and keeps one parameter
// record per entry in step with the strip.
// Thread-safe: distinct loaders with their own strips may load on different threads at once; events run on the loading thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/detect.h"
#include "formats/format_registry.h"
#include "frames/thumb_strip.h"
#include "imaging/file_kind.h"
#include "imaging/io_params.h"
#include "imaging/raster.h"
#include "imaging/read_status.h"
#include "video/video_range.h"
#include "video/video_source.h"

namespace loopsmith {

class TStream;
struct TImageReader;

// A TThumbStrip::FileLoader that reads image 0 of any file through the
// registry's reader for its kind (from the content, else the extension),
// alpha kept. False when no reader takes the file or reading fails.
bool LoadPictureWithRegistry(const std::filesystem::path& fileName, TRaster& picture, int32_t& fullWidth,
                             int32_t& fullHeight);

class TMultiImageIO : private TThumbStripObserver {
public:
    TMultiImageIO() = default;
    ~TMultiImageIO() override;
    TMultiImageIO(const TMultiImageIO&) = delete;
    TMultiImageIO& operator=(const TMultiImageIO&) = delete;

    // The strip must outlive the attachment. Attaching resizes EntryParams
    // to the strip's length (new records have defaults) and installs
    // LoadPictureWithRegistry as the strip's FileLoader when it has none.
    void AttachMView(TThumbStrip* view);
    void DetachMView() { AttachMView(nullptr); }
    TThumbStrip* AttachedMView() const { return m_view; }

    // One record per entry of the attached strip, in its order. A loaded
    // frame's record names the frame's index within its file (not the
    // entry's place in the strip, which changes as entries move), so the
    // record reads the same frame again.
    int32_t EntryParamsCount() const { return static_cast<int32_t>(m_entryParams.size()); }
    TIOParams& EntryParams(int32_t index);
    const TIOParams& EntryParams(int32_t index) const;

    // Detects the kind from the content and takes the matching path.
    void LoadFramesFromFile(const std::filesystem::path& fileName);
    void LoadFramesOfKind(const std::filesystem::path& fileName, TFileKind kind);
    // Chooses the path by the name's extension alone.
    void LoadFramesByExtension(const std::filesystem::path& fileName);

    // Stream forms read from the stream's position; file forms open the
    // file (EFileError when it cannot be) and record its name as FileName.
    void LoadGIFFrames(TStream& stream);
    void LoadGIFFrames(const std::filesystem::path& fileName);
    void LoadTIFFPages(TStream& stream);
    void LoadTIFFPages(const std::filesystem::path& fileName);
    void LoadIconImages(TStream& stream);
    void LoadIconImages(const std::filesystem::path& fileName);
    void LoadDCXPages(TStream& stream);
    void LoadDCXPages(const std::filesystem::path& fileName);
    void LoadDICOMImages(TStream& stream);
    void LoadDICOMImages(const std::filesystem::path& fileName);
    void LoadAVIFrames(const std::filesystem::path& fileName);
    void LoadMediaFrames(const std::filesystem::path& fileName);

    // Set when a load stopped early (corrupt data, an empty frame, nothing
    // to read, an exception on its way out); a progress handler may set it
    // to cancel. Entries of the frames read before the stop stay.
    bool Aborted = false;
    // Why the last load stopped early, with the reason from the file, the
    // system or the decoder; Ok when every frame was read.
    TReadStatus Status;
    TProgressEvent OnProgress;
    std::function<void()> OnFinishWork;
    bool AutoAdjustDPI = false;  // kept for the interface; frames are never rescaled

    // Video backends; without one, AVI files go to the media path and the
    // media path yields nothing.
    TVideoSourceFactory AviFrameSource = DefaultAviFrameSource();
    TVideoSourceFactory MediaFrameSource = DefaultMediaFrameSource();
    // Which frames of a video become entries: from the whole clip, each
    // entry keeps the clip's delay; from a range or at a rate, entry n's
    // record names the video frame it shows and its strip delay keeps real
    // time.
    TVideoRange VideoRange;

private:
    // TThumbStripObserver
    void ImageInserted(int32_t index) override;
    void ImageDeleted(int32_t index) override;
    void ImagesReordered(std::span<const int32_t> sourceOf) override;
    void ImagesExchanged(int32_t a, int32_t b) override;
    void ImagesCleared() override;

    // The body of one path; false when it hands the work on to another path
    // that raises the finish events itself.
    using TPathBody = std::function<bool(TThumbStrip& view)>;
    using TStreamBody = std::function<void(TThumbStrip& view, TStream& stream, const std::string& fileName)>;

    void resizeEntryParams(int32_t count);
    // The record an entry inserted at `index` starts with: a copy of its
    // neighbour's without the per-file texts, or defaults.
    TIOParams newRecordAt(int32_t index) const;
    // What a path gives for frame n: the picture for its entry (null ends
    // the walk), the frame count as known now, the entry's delay and its
    // caption (empty: the file name with the frame's number).
    struct TFrameStep {
        const TRaster* Picture = nullptr;
        int32_t Count = 0;
        int32_t DelayMs = 0;
        std::string Caption;
    };
    // Reads frame n into the record the entry will have.
    using TFrameReader = std::function<TFrameStep(int32_t n, TIOParams& params)>;
    // Runs once entry p, frame n, is in the strip.
    using TEntryHook = std::function<void(int32_t p, int32_t n)>;

    // The walk every multi-frame path shares: frame n goes in at the
    // insertion point plus n once `read` has given it, until the last frame,
    // a frame not given, or a progress handler that cancels or takes the
    // strip away.
    void walkFrames(TThumbStrip& view, const std::string& fileName, TFileKind kind, const TFrameReader& read,
                    const TEntryHook& inserted = {});
    // A frame's entry goes in only once the frame has been read.
    void insertFrameEntry(TThumbStrip& view, int32_t p, TIOParams&& params, const TRaster& picture);
    void removeFrameEntry(TThumbStrip& view, int32_t p);
    bool isPermutation(std::span<const int32_t> sourceOf) const;
    void installFileLoader();
    int32_t insertionPoint() const;
    void reportProgress(int percent);
    void reportFrameProgress(int32_t n, int32_t count);
    void finishWork(TThumbStrip& view);
    // Clears Aborted and, with a strip attached, runs `body` with the
    // strip's painting suspended; the finish events follow, also when
    // `body` throws.
    void runPath(const TPathBody& body);
    void runStreamPath(TStream& stream, const TStreamBody& body);
    void runFilePath(const std::filesystem::path& fileName, const TStreamBody& body);
    // Runs the walk of the row's layout on the file.
    void loadWithFormat(const std::filesystem::path& fileName, const TFileFormatInfo& row, const TFileFormat& format);
    // Stops the load with a reason; the first reason stays.
    void fail(TReadStatus status);

    void loadGifFrames(TThumbStrip& view, TStream& stream, const std::string& fileName);
    // The paths of TIFF, icon, DCX and DICOM files, read through `reader`;
    // the stream form looks the kind's reader up.
    void loadPages(const std::filesystem::path& fileName, TFileKind kind, const TImageReader* reader);
    void loadPages(TStream& stream, TFileKind kind);
    void loadPages(TThumbStrip& view, TStream& stream, const std::string& fileName, TFileKind kind,
                   const TImageReader* reader);
    void loadVideoFrames(TThumbStrip& view, TVideoFrameSource& source, const TVideoStreamInfo& info,
                         const std::string& fileName, TFileKind kind);
    void loadSingleImage(TThumbStrip& view, const std::filesystem::path& fileName, const TFileFormatInfo& row,
                         const TFileFormat& format);

    static std::string utf8Name(const std::filesystem::path& fileName);

    TThumbStrip* m_view = nullptr;
    std::vector<std::unique_ptr<TIOParams>> m_entryParams;
};

}  // namespace loopsmith
