#include "render/export.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "encode/gif_encoder.h"
#include "gif/gif_animation_writer.h"
#include "render/frame_render.h"
#include "util/stream.h"
#include "util/worker.h"

namespace loopsmith {

namespace {

// Where rendered frames go: the animation writer, or save-then-insert.
// Submit starts writing the view's frame as frame k; Wait returns whether
// it was added. Either may throw EFileError when the output cannot be
// created or written.
class TFrameSink {
public:
    virtual ~TFrameSink() = default;
    virtual void Submit(TImageView& view, int32_t k) = 0;
    virtual bool Wait(TImageView& view) = 0;
    virtual void Finish() {}
};

// Frames after the first are quantized and coded on a worker thread while
// the caller renders the next entry. The worker has its own copies of the
// frame and its parameters; the writer grows the screen and marks
// transparency on the parameters it is given, and Wait hands those back so
// the view ends as if it had written the frame itself.
class TLinearSink final : public TFrameSink {
public:
    TLinearSink(const std::filesystem::path& output, int32_t loop) : m_writer(output, loop) {}
    ~TLinearSink() override { m_worker.Wait(); }
    void Submit(TImageView& view, int32_t k) override {
        m_pending = false;
        if (k == 0) {
            m_added = add(view.Bitmap(), view.Params());
            return;
        }
        m_frame.Assign(view.Bitmap());
        m_params = view.Params();
        m_failure = nullptr;
        auto job = [this] {
            try {
                m_added = add(m_frame, m_params);
            } catch (...) {
                m_failure = std::current_exception();
            }
        };
        if (!m_worker.Run(job)) job();
        m_pending = true;
    }
    bool Wait(TImageView& view) override {
        if (!m_pending) return m_added;
        m_worker.Wait();
        m_pending = false;
        if (m_failure) std::rethrow_exception(m_failure);
        TIOParams& params = view.Params();
        params.GifScreenWidth = m_params.GifScreenWidth;
        params.GifScreenHeight = m_params.GifScreenHeight;
        params.GifTransparent = m_params.GifTransparent;
        return m_added;
    }
    void Finish() override { m_writer.Finish(); }

private:
    bool add(const TRaster& frame, TIOParams& params) {
        bool abort = false;
        TProgressContext ctx(abort);
        return m_writer.AddFrame(frame, params, ctx) > 0;
    }

    TGifAnimationWriter m_writer;
    TRaster m_frame;
    TIOParams m_params;
    bool m_added = false;
    bool m_pending = false;
    std::exception_ptr m_failure;
    // Last, so that it stops before the frame and writer it works on go.
    TWorker m_worker;
};

// The encoder's choices beyond the classic file. Like the linear sink, a
// frame after the first is encoded on the worker while the next renders.
class TEncoderSink final : public TFrameSink {
public:
    TEncoderSink(std::filesystem::path output, const TEncodeSettings& settings)
        : m_output(std::move(output)), m_settings(settings) {}
    ~TEncoderSink() override { m_worker.Wait(); }
    void Submit(TImageView& view, int32_t k) override {
        m_pending = false;
        if (k == 0) {
            m_file = std::make_unique<TFileStream>(m_output, TFileMode::Create);
            m_encoder = std::make_unique<TGifEncoder>(*m_file, m_settings);
            m_added = m_encoder->AddFrame(view.Bitmap(), view.Params().GifDelay);
            return;
        }
        m_frame.Assign(view.Bitmap());
        m_delayCs = view.Params().GifDelay;
        m_failure = nullptr;
        auto job = [this] {
            try {
                m_added = m_encoder->AddFrame(m_frame, m_delayCs);
            } catch (...) {
                m_failure = std::current_exception();
            }
        };
        if (!m_worker.Run(job)) job();
        m_pending = true;
    }
    bool Wait(TImageView&) override {
        if (m_pending) {
            m_worker.Wait();
            m_pending = false;
            if (m_failure) std::rethrow_exception(m_failure);
        }
        if (m_encoder && m_encoder->Failed()) throw EFileError(m_output, "the file could not be written");
        return m_added;
    }
    void Finish() override {
        if (m_encoder && !m_encoder->Finish()) throw EFileError(m_output, "the file could not be written");
        if (std::unique_ptr<TFileStream> file = std::move(m_file)) file->Close();
    }

private:
    std::filesystem::path m_output;
    TEncodeSettings m_settings;
    std::unique_ptr<TFileStream> m_file;
    std::unique_ptr<TGifEncoder> m_encoder;
    TRaster m_frame;
    int32_t m_delayCs = 0;
    bool m_added = false;
    bool m_pending = false;
    std::exception_ptr m_failure;
    // Last, so that it stops before the frame and encoder it works on go.
    TWorker m_worker;
};

class TSaveAndInsertSink final : public TFrameSink {
public:
    explicit TSaveAndInsertSink(std::filesystem::path output) : m_output(std::move(output)) {}
    void Submit(TImageView& view, int32_t k) override {
        if (k == 0) {
            view.IO().SaveGifFile(m_output);
            m_added = !view.IO().Aborting();
        } else {
            m_added = view.IO().InsertGifFrame(m_output) > 0;
        }
    }
    bool Wait(TImageView&) override { return m_added; }

private:
    std::filesystem::path m_output;
    bool m_added = false;
};

int32_t checkedCount(const std::vector<TFrameListEntry>& list) {
    int32_t n = 0;
    for (const TFrameListEntry& e : list) n += e.Rec.Checked ? 1 : 0;
    return n;
}

}  // namespace

TReadStatus RenderEntry(const TFrameListEntry& entry, const std::optional<TPixelRect>& crop,
                        const TExportSettings* output, TImageView& view, std::optional<int32_t>* sourceDelayCs) {
    view.Params().ClearInfo();
    TLoadResult load;
    try {
        load = LoadSourceFrame(view, entry.FullPath, entry.Rec.FrameIndex);
    } catch (const EFileError& e) {
        return ReadFailure(TReadError::CannotOpen, e.what());
    }
    if (!load.Ok) return load.Status;
    if (sourceDelayCs) *sourceDelayCs = load.SourceDelayCs;
    if (crop) ApplyCrop(view, *crop);
    if (output) ApplySizeMode(view, output->Width, output->Height, output->SizeMode, output->RemoveAlpha, false);
    return {};
}

int32_t FrameDelayCs(const TFrameEntryRec& rec, std::optional<int32_t> sourceDelayCs, int32_t settingMs, int32_t k) {
    if (rec.DelayMs) return DelayToCentiseconds(*rec.DelayMs);
    if (k > 0 && sourceDelayCs) return *sourceDelayCs;
    return DelayToCentiseconds(settingMs);
}

namespace {

// The parameters the rendered entry is written with as frame k.
void setFrameParams(const TExportSettings& s, TImageView& view, int32_t k, int32_t delayCs) {
    TIOParams& params = view.Params();
    // A frame is transparent exactly when it has an alpha plane; a flag left
    // by an earlier frame or a GIF read must not eat an opaque frame's pixels.
    params.GifTransparent = view.Bitmap().HasAlphaChannel();
    // The rendered frame fills the output: a source GIF's screen and image
    // position describe the source, not this animation.
    params.GifLeft = 0;
    params.GifTop = 0;
    params.GifScreenWidth = s.Width;
    params.GifScreenHeight = s.Height;
    params.GifDelay = delayCs;
    if (k > 0) params.SetImageIndex(k);
}

// The work view never restores a snapshot, and copying every full-size
// frame into one costs as much as scaling it. Only the last entries, as many
// as the view keeps, save theirs, so the view ends as it would otherwise.
class TSnapshotsForLastEntries {
public:
    TSnapshotsForLastEntries(TImageProc& proc, int32_t total)
        : m_proc(proc), m_on(proc.AutoSnapshot), m_firstKept(total - std::max(proc.SnapshotLimit(), 0)) {}
    ~TSnapshotsForLastEntries() { m_proc.AutoSnapshot = m_on; }
    TSnapshotsForLastEntries(const TSnapshotsForLastEntries&) = delete;
    TSnapshotsForLastEntries& operator=(const TSnapshotsForLastEntries&) = delete;

    // Before the entry that is the done-th checked one (0-based).
    void Before(int32_t done) { m_proc.AutoSnapshot = m_on && done >= m_firstKept; }

private:
    TImageProc& m_proc;
    const bool m_on;
    const int32_t m_firstKept;
};

// One entry is written while the next renders. Results are settled in
// list order, and an entry's frame number is known only once the entry
// before it has settled.
class TExportRun {
public:
    TExportRun(const TExportSettings& settings, TImageView& view, TFrameSink& sink)
        : m_settings(settings), m_view(view), m_sink(sink) {}

    // Returns false once the output has failed.
    bool Entry(size_t i, const TFrameListEntry& entry) {
        TReadStatus unread;
        std::optional<int32_t> sourceDelayCs;
        try {
            unread = RenderEntry(entry, m_settings.Crop, &m_settings, m_view, &sourceDelayCs);
        } catch (const std::exception& e) {
            unread = ReadFailure(TReadError::TooLarge, e.what());
        }
        if (!Settle()) return false;
        if (!unread.Ok()) {
            m_report.Skipped.push_back(TExportSkip{static_cast<int32_t>(i), unread.Text(), unread});
            return true;
        }
        try {
            const int32_t k = m_report.FramesWritten;
            setFrameParams(m_settings, m_view, k, FrameDelayCs(entry.Rec, sourceDelayCs, m_settings.DelayMs, k));
            m_sink.Submit(m_view, m_report.FramesWritten);
            m_pending = i;
        } catch (const EFileError& e) {
            m_report.FileError = e.what();
            return false;
        } catch (const std::exception& e) {
            m_report.Skipped.push_back(TExportSkip{static_cast<int32_t>(i), e.what(), {}});
        }
        return true;
    }

    // Records the result of the entry being written, if any.
    bool Settle() {
        if (!m_pending) return true;
        const auto i = static_cast<int32_t>(*m_pending);
        m_pending.reset();
        std::string skipped;
        try {
            if (!m_sink.Wait(m_view)) skipped = "the frame could not be encoded";
        } catch (const EFileError& e) {
            m_report.FileError = e.what();
            return false;
        } catch (const std::exception& e) {
            skipped = e.what();
        }
        if (skipped.empty()) ++m_report.FramesWritten;
        else m_report.Skipped.push_back(TExportSkip{i, skipped, {}});
        return true;
    }

    TExportReport& Report() { return m_report; }

private:
    const TExportSettings& m_settings;
    TImageView& m_view;
    TFrameSink& m_sink;
    TExportReport m_report;
    std::optional<size_t> m_pending;
};

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

TExportReport runExport(const std::vector<TFrameListEntry>& list, const TExportSettings& settings,
                        TImageView& view, const TExportProgress& progress, const std::atomic<bool>* cancel,
                        TFrameSink& sink) {
    TExportRun run(settings, view, sink);
    const int32_t total = checkedCount(list);
    TSnapshotsForLastEntries snapshots(view.Proc(), total);
    int32_t done = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].Rec.Checked) continue;
        if (cancelled(cancel)) {
            run.Settle();
            run.Report().Cancelled = true;
            return run.Report();
        }
        if (progress) progress(done, total);
        snapshots.Before(done);
        ++done;
        if (!run.Entry(i, list[i])) return run.Report();
    }
    if (!run.Settle()) return run.Report();
    if (cancelled(cancel)) {
        run.Report().Cancelled = true;
        return run.Report();
    }
    if (progress) progress(done, total);
    try {
        sink.Finish();
    } catch (const std::exception& e) {
        run.Report().FileError = e.what();
    }
    return run.Report();
}

// Reasons name the file the user asked for, not the temporary one.
void renameInReason(std::string& reason, const std::string& from, const std::string& to) {
    for (size_t at = reason.find(from); at != std::string::npos; at = reason.find(from, at + to.size()))
        reason.replace(at, from.size(), to);
}

// Runs `write` into a temporary file (the sink must be gone when it returns,
// so the file is complete, on the disk and closed), then puts the result in
// place. A device or pipe is written straight.
template <class Write>
TExportReport exportThroughTemporary(const std::filesystem::path& output, Write write) {
    if (WrittenInPlace(output)) return write(output);
    std::error_code ec;
    const bool existed = std::filesystem::exists(output, ec);
    const std::filesystem::path temporary = TemporaryBeside(output);
    TExportReport report = write(temporary);
    if (report.FramesWritten > 0 && report.FileError.empty() && !report.Cancelled) {
        try {
            ReplaceWithTemporary(temporary, output);
        } catch (const EFileError& e) {
            report.FileError = e.what();
        }
    }
    std::filesystem::remove(temporary, ec);
    renameInReason(report.FileError, temporary.string(), output.string());
    report.OutputKept = existed && !report.FileError.empty();
    return report;
}

}  // namespace

int32_t DelayToCentiseconds(int32_t delayMs) {
    int32_t q = delayMs / 10, r = delayMs % 10;
    if (r > 5 || (r == 5 && (q % 2) == 1)) ++q;
    return q;
}

TExportReport ExportGif(const std::vector<TFrameListEntry>& list, const std::filesystem::path& output,
                        const TExportSettings& settings, TImageView& workView, const TExportProgress& progress,
                        const std::atomic<bool>* cancel) {
    return exportThroughTemporary(output, [&](const std::filesystem::path& temporary) {
        if (!settings.Encode.IsClassic()) {
            TEncoderSink sink(temporary, settings.Encode);
            return runExport(list, settings, workView, progress, cancel, sink);
        }
        TLinearSink sink(temporary, settings.Encode.Loop);
        return runExport(list, settings, workView, progress, cancel, sink);
    });
}

TExportReport ExportGifBySaveAndInsert(const std::vector<TFrameListEntry>& list, const std::filesystem::path& output,
                                       const TExportSettings& settings, TImageView& workView,
                                       const TExportProgress& progress, const std::atomic<bool>* cancel) {
    return exportThroughTemporary(output, [&](const std::filesystem::path& temporary) {
        TSaveAndInsertSink sink(temporary);
        return runExport(list, settings, workView, progress, cancel, sink);
    });
}

}  // namespace loopsmith
