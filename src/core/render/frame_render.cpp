/*
 * Loads one frame of a source file into a view, then crops it and brings it to the output size.
 * LoadSourceFrame picks the format row from the view's remembered file kind and the file's
 * extension, and checks the file against that row. It then branches on the row's layout.
 * Animations go through the GIF loader with the image index set. Pages go through the row's reader
 * with the index set. Videos go through a decoder the view keeps open. Single images go through
 * the reader. Every outcome is a TLoadResult built by failed or succeeded, and a failure's Reason
 * is always its Status text.
 */
#include "render/frame_render.h"

#include "gif/gif_reader.h"
#include "formats/detect.h"
#include "formats/format_registry.h"
#include "frames/frame_source.h"
#include "imaging/image_reader.h"

namespace loopsmith {

namespace {

// Reason is taken before Status is moved in, because the moved-from status could no longer give
// its text.
TLoadResult failed(TReadStatus status) {
    TLoadResult result;
    result.Reason = status.Text();
    result.Status = std::move(status);
    return result;
}
// Only the animation branch passes a delay; every other layout leaves SourceDelayCs empty.
TLoadResult succeeded(std::optional<int32_t> sourceDelayCs = std::nullopt) {
    TLoadResult result;
    result.Ok = true;
    result.SourceDelayCs = sourceDelayCs;
    return result;
}

// The row that reads the file, from the kind the view already knows.
const TFileFormatInfo& frameFormat(TImageView& view, const std::filesystem::path& fileName) {
    // The kind comes from view.DetectKind, which remembers its last file, so consecutive entries
    // of one file detect it only once.
    TFileFormat format;
    format.Kind = view.DetectKind(fileName);
    // A kind entry is looked up only for a known kind; otherwise KindEntry keeps its default, and
    // FrameFormatOf is left with the extension entry.
    if (format.Kind != fkUnknown) format.KindEntry = FindFormatByKind(format.Kind);
    format.Extension = FileNameExtension(fileName);
    format.ExtensionEntry = FindFormatByExtension(format.Extension);
    return *FrameFormatOf(format);
}

TLoadResult loadWithReader(TImageView& view, const std::filesystem::path& fileName, const TFileFormatInfo& format) {
    // A row without a reader fails as UnknownFormat before the view is touched. A failed
    // LoadFromFile reports the IO object's own status.
    const TImageReader* reader = EntryReader(&format);
    if (!reader) return failed(ReadFailure(TReadError::UnknownFormat, "no reader for this kind of file"));
    if (!view.IO().LoadFromFile(fileName, *reader)) return failed(view.IO().Status());
    return succeeded();
}

TLoadResult loadVideoFrame(TImageView& view, const std::filesystem::path& fileName, int32_t n,
                           const TVideoSourceFactory& factory) {
    // Without a factory no decoder can exist, so this reports Unsupported and leaves the view's
    // open video alone.
    if (!factory) return failed(ReadFailure(TReadError::Unsupported, "no video backend"));
    TVideoStreamInfo info;
    TVideoFrameSource* video = view.OpenVideo(fileName, factory, info);
    if (!video) {
        const TReadStatus why = view.VideoStatus();
        // OpenVideo can fail while the view's status still reads Ok, for instance when the factory
        // gives no source. A generic UnknownFormat reason then keeps the result from looking like
        // success.
        return failed(why.Ok() ? ReadFailure(TReadError::UnknownFormat, "cannot be read as video") : why);
    }
    TRaster frame;
    // Frames are numbered from 0. With 5 frames, n = 5 fails as NoFrame with "frame 5 of 5 asked
    // for"; a negative n fails the same way.
    if (n < 0 || n >= info.FrameCount)
        return failed(ReadFailure(TReadError::NoFrame, "frame " + std::to_string(n) + " of " +
                                                           std::to_string(info.FrameCount) + " asked for"));
    // A frame that decodes as empty counts as a failure even when ReadFrame returned true.
    if (!video->ReadFrame(n, frame) || frame.IsEmpty()) {
        return failed(FailureIn(video->Status(), TReadError::Truncated,
                                "frame " + std::to_string(n) + " cannot be decoded"));
    }
    // The bitmap is replaced only here, after every check has passed, so a failed video read
    // leaves the view's image as it was.
    view.Bitmap() = std::move(frame);
    return succeeded();
}

}  // namespace

TLoadResult LoadSourceFrame(TImageView& view, const std::filesystem::path& fileName, int32_t n) {
    const TFileFormatInfo& format = frameFormat(view, fileName);
    // The file is checked against the chosen row before any loader runs, so a mismatch fails with
    // that check's status.
    if (TReadStatus status = CheckFileForFormat(fileName, format); !status.Ok()) return failed(std::move(status));
    switch (format.Layout) {
        case TFrameLayout::Animation:
            // The index must be set before LoadGifFile, which reads it to pick frame n. The loader
            // signals failure through Aborting rather than a return value, and the delay is read
            // from GifDelay after it.
            view.Params().SetImageIndex(n);
            view.IO().LoadGifFile(fileName);
            if (view.IO().Aborting()) return failed(view.IO().Status());
            return succeeded(view.Params().GifDelay);
        case TFrameLayout::Pages:
            // Each entry shows its own page, image or frame.
            view.Params().SetImageIndex(n);
            return loadWithReader(view, fileName, format);
        case TFrameLayout::Video:
            return loadVideoFrame(view, fileName, n,
                                  view.DetectKind(fileName) == fkAVI ? AccurateAviFrameSource()
                                                                       : AccurateMediaFrameSource());
        // Single images leave the switch and load through the reader like pages, but without
        // setting an index.
        case TFrameLayout::Single: break;
    }
    return loadWithReader(view, fileName, format);
}

// The crop is clipped to the image first. A rectangle that misses the image entirely leaves it
// whole. One that clips to the full image also skips CropRaster, so no copy is made.
void ApplyCrop(TImageView& view, const TPixelRect& crop) {
    TRaster& image = view.Bitmap();
    const TPixelRect inside = ClipRect(crop, image.Width(), image.Height());
    if (inside.Width <= 0 || inside.Height <= 0) return;
    if (inside.Width == image.Width() && inside.Height == image.Height()) return;
    image = CropRaster(image, inside);
}

void ApplySizeMode(TImageView& view, int32_t width, int32_t height, int32_t sizeMode, bool removeAlpha, bool restore) {
    TImageProc& proc = view.Proc();
    // The snapshot at the last index is restored and then every snapshot is cleared, so repeated
    // sizing starts from the same image.
    if (restore) {
        proc.RestoreSnapshot(proc.SnapshotCount() - 1);
        proc.ClearSnapshots();
    }
    // The size is read after any restore, so the ratios describe the image that will be resampled.
    const TRaster& image = view.Bitmap();
    // qw and qh are source-to-target ratios. A 400x100 source going to 200x100 gives qw = 2 and qh
    // = 1.
    const double qw = static_cast<double>(image.Width()) / width;
    const double qh = static_cast<double>(image.Height()) / height;
    switch (sizeMode) {
        // Stretch scales both sides to the target and ignores the aspect ratio.
        case smStretch: proc.Resample(width, height, rfFastLinear); break;
        case smFit:
            // Fit matches the side with the larger ratio, which is the width for qw = 2, qh = 1,
            // then centres the result on a width x height canvas.
            if (qw > qh) proc.Resample(width, -1, rfFastLinear);
            else proc.Resample(-1, height, rfFastLinear);
            proc.ImageResize(width, height, haCenter, vaCenter, 0);
            break;
        case smCut:
            // Cut matches the side with the smaller ratio, which is the height in the same
            // example, then centres it and trims it to width x height.
            if (qw > qh) proc.Resample(-1, height, rfFastLinear);
            else proc.Resample(width, -1, rfFastLinear);
            proc.ImageResize(width, height, haCenter, vaCenter, 255);
            break;
        // smNone and unknown modes leave the size as it is, but alpha is still flattened when
        // asked.
        default: break;
    }
    // The processor's Background is the colour merged into, and the view keeps it equal to its own
    // background.
    if (removeAlpha) proc.FlattenAlpha(/*merge=*/true);
}

}  // namespace loopsmith
