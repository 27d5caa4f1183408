#include "filesize/size_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <span>
#include <stdexcept>
#include <tuple>

#include "encode/gif_encoder.h"
#include "gif/gif_animation_writer.h"
#include "gif/gif_blocks.h"
#include "gif/gif_insert.h"
#include "imaging/image_proc.h"
#include "render/frame_render.h"
#include "util/stream.h"
#include "util/worker.h"

namespace loopsmith {

namespace {

// Sampled pixels are held in memory; past this many, fewer entries are
// sampled (16 of 1920 x 1080).
constexpr int64_t kMaxSamplePixels = int64_t{32} << 20;
// Rendered entries kept beyond the current sample, in pixels.
constexpr int64_t kMaxKeptPixels = int64_t{64} << 20;
// A classic file is its frames as inserted ones plus the header, the loop
// extension and the trailer; the first frame's global table stands in for
// its local one.
constexpr int64_t kClassicFileBytes = 13 + 19 + 1;
// Thumbnail pixels whose channels differ by more than this together count
// as changed: less is the source's own noise.
constexpr int32_t kChangedBy = 24;

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

int64_t pixelsOf(const TRaster& image) { return int64_t{image.Width()} * image.Height(); }

// Encodings that write a frame as its change from the one before.
bool writesChanges(const TEncodeSettings& s) {
    return !s.IsClassic() && (s.Optimize || s.Quality != TGifQuality::Standard);
}

// The sampled positions among the n checked entries, ascending.
struct TSamplePlan {
    std::vector<int32_t> Positions;
    std::vector<bool> StartsPair;  // a pair's first frame, which stands for nothing but itself
    bool Whole = false;            // every entry, in order
};

// Pairs of neighbours: the first at the start, the rest evenly spread.
// With `changes` (of position p from p - 1), up to half of the pairs go to
// the biggest changes instead of the even places nearest them.
TSamplePlan planSample(int32_t n, int32_t frames, const std::vector<double>& changes) {
    TSamplePlan plan;
    if (frames >= n) {
        plan.Whole = true;
        for (int32_t p = 0; p < n; ++p) {
            plan.Positions.push_back(p);
            plan.StartsPair.push_back(p == 0);
        }
        return plan;
    }
    const int32_t pairs = std::max(frames / 2, 1);
    std::vector<int32_t> starts;
    for (int32_t r = 0; r < pairs; ++r)
        starts.push_back(pairs == 1 ? 0 : static_cast<int32_t>(int64_t{r} * (n - 2) / (pairs - 1)));
    if (!changes.empty() && pairs > 2) {
        std::vector<int32_t> byChange;
        for (int32_t p = 2; p < n; ++p) byChange.push_back(p);
        std::stable_sort(byChange.begin(), byChange.end(),
                         [&](int32_t a, int32_t b) { return changes[a] > changes[b]; });
        const auto swaps = std::min<size_t>(static_cast<size_t>((pairs - 1) / 2), byChange.size());
        for (size_t i = 0; i < swaps; ++i) {
            const int32_t start = byChange[i] - 1;
            // The even place nearest the change gives way, never the first.
            auto nearest = std::min_element(starts.begin() + 1, starts.end(), [&](int32_t a, int32_t b) {
                return std::abs(a - start) < std::abs(b - start);
            });
            *nearest = start;
        }
        std::sort(starts.begin(), starts.end());
    }
    int32_t next = 0;  // pairs may not overlap
    for (const int32_t start : starts) {
        if (start < next) continue;
        plan.Positions.insert(plan.Positions.end(), {start, start + 1});
        plan.StartsPair.insert(plan.StartsPair.end(), {true, false});
        next = start + 2;
    }
    return plan;
}

// How much of each checked entry's thumbnail differs from the one before
// (0..1; the first gets 0); empty without thumbnails for all of them.
std::vector<double> thumbnailChanges(const std::vector<size_t>& checked, const TThumbnailOf& thumbnails) {
    if (!thumbnails) return {};
    std::vector<const TRaster*> pictures;
    for (const size_t i : checked) {
        const TRaster* picture = thumbnails(i);
        if (!picture || picture->IsEmpty()) return {};
        pictures.push_back(picture);
    }
    std::vector<double> changes(checked.size(), 0.0);
    TRaster before, now;
    for (size_t p = 1; p < pictures.size(); ++p) {
        const TRaster& a = *pictures[p - 1];
        const TRaster& b = *pictures[p];
        if (a.Width() != b.Width() || a.Height() != b.Height()) {
            changes[p] = 1.0;
            continue;
        }
        before.Assign(a);
        before.ConvertTo(px24RGB);
        now.Assign(b);
        now.ConvertTo(px24RGB);
        int64_t changed = 0;
        for (int32_t y = 0; y < now.Height(); ++y) {
            const uint8_t* u = before.Scanline(y);
            const uint8_t* v = now.Scanline(y);
            for (int32_t x = 0; x < now.Width() * 3; x += 3)
                changed += std::abs(u[x] - v[x]) + std::abs(u[x + 1] - v[x + 1]) + std::abs(u[x + 2] - v[x + 2]) >
                           kChangedBy;
        }
        changes[p] = static_cast<double>(changed) / static_cast<double>(pixelsOf(now));
    }
    return changes;
}

// The parameters the export gives the frame it writes as frame k.
void exportParams(TIOParams& params, const TRaster& image, int32_t width, int32_t height, int32_t k) {
    params.GifTransparent = image.HasAlphaChannel();
    params.GifLeft = 0;
    params.GifTop = 0;
    params.GifScreenWidth = width;
    params.GifScreenHeight = height;
    if (k > 0) params.SetImageIndex(k);
}

struct TSampleFrame {
    const TRaster* Image = nullptr;
    const TIOParams* Params = nullptr;
    int32_t Position = 0;
    bool StartsPair = true;
};

// The bytes each image of a GIF takes: the blocks before it (the head for
// the first), its descriptor, table and data.
std::vector<int64_t> imageBytes(std::span<const uint8_t> gif) {
    std::vector<int64_t> images;
    if (gif.size() < 13) return images;
    size_t i = 13 + ((gif[10] & 0x80) ? size_t{3} << ((gif[10] & 7) + 1) : 0);
    size_t from = 0;
    const auto skipSubBlocks = [&] {
        while (i < gif.size()) {
            const size_t length = gif[i];
            i += 1 + length;
            if (length == 0) break;
        }
    };
    while (i + 1 < gif.size() && gif[i] != 0x3B) {
        if (gif[i] == 0x21) {
            i += 2;
            skipSubBlocks();
        } else if (gif[i] == 0x2C && i + 10 < gif.size()) {
            const uint8_t packed = gif[i + 9];
            i += 10 + ((packed & 0x80) ? size_t{3} << ((packed & 7) + 1) : 0) + 1;
            skipSubBlocks();
            images.push_back(static_cast<int64_t>(std::min(i, gif.size()) - from));
            from = i;
        } else {
            break;
        }
    }
    return images;
}

// The classic writer codes every frame alone, as an insertion codes it.
double classicFrameBytes(const TSampleFrame& f, const TExportSettings& s) {
    TIOParams params = *f.Params;
    exportParams(params, *f.Image, s.Width, s.Height, 1);
    const TGifFrame frame(*f.Image, params, /*forInsertion=*/true);
    if (frame.HasAlpha()) params.GifTransparent = true;
    return static_cast<double>(BuildInsertedFrame(frame, params).size());
}

// Some of the sample's pairs on one encoder, in order: each frame's bytes,
// the first frame's with the file's head. One encoder takes them all in
// turn because High quality builds each palette from the one before: a
// fresh encoder's second frame is not what the hundredth costs.
std::vector<double> encodeFrames(const std::vector<const TSampleFrame*>& frames, const TEncodeSettings& s,
                                 const std::atomic<bool>* cancel) {
    TMemoryStream out;
    TGifEncoder encoder(out, s);
    for (const TSampleFrame* f : frames) {
        if (cancelled(cancel)) return {};
        encoder.AddFrame(*f->Image, f->Params->GifDelay);
    }
    encoder.Finish();
    const std::vector<int64_t> images = imageBytes(out.bytes());
    if (images.size() != frames.size())
        throw std::runtime_error("the encoder wrote " + std::to_string(images.size()) + " of " +
                                 std::to_string(frames.size()) + " frames");
    return std::vector<double>(images.begin(), images.end());
}

// The whole list in order, as the export writes it.
int64_t encodeWhole(const std::vector<TSampleFrame>& frames, const TExportSettings& s,
                    const std::atomic<bool>* cancel) {
    TMemoryStream out;
    if (s.Encode.IsClassic()) {
        TGifAnimationWriter writer(out, s.Encode.Loop);
        for (size_t k = 0; k < frames.size() && !cancelled(cancel); ++k) {
            TIOParams params = *frames[k].Params;
            exportParams(params, *frames[k].Image, s.Width, s.Height, static_cast<int32_t>(k));
            bool abort = false;
            TProgressContext ctx(abort);
            writer.AddFrame(*frames[k].Image, params, ctx);
        }
        writer.Finish();
    } else {
        TGifEncoder encoder(out, s.Encode);
        for (size_t k = 0; k < frames.size() && !cancelled(cancel); ++k)
            encoder.AddFrame(*frames[k].Image, frames[k].Params->GifDelay);
        encoder.Finish();
    }
    return out.Size();
}

// Runs job(i) for i in 0..count-1, the odd ones on a second thread.
template <class Job>
void onTwoThreads(size_t count, const Job& job) {
    std::exception_ptr failure;
    TWorker worker;
    const bool started = count > 1 && worker.Run([&] {
        try {
            for (size_t i = 1; i < count; i += 2) job(i);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        for (size_t i = 0; i < count; i += started ? 2 : 1) job(i);
    } catch (...) {
        if (started) worker.Wait();
        throw;
    }
    if (started) worker.Wait();
    if (failure) std::rethrow_exception(failure);
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Bytes of a change frame by how much its thumbnail changed, read off the
// sampled ones: between two of them on the line through both, below the
// least change as the least, above the most in proportion to it. A frame
// costs its few dozen bytes of blocks even for a change of one pixel, so
// no single line through the origin fits both ends.
class TChangeCurve {
public:
    TChangeCurve(const std::vector<double>& change, const std::vector<double>& bytes) {
        for (size_t i = 0; i < change.size(); ++i) m_points.emplace_back(change[i], bytes[i]);
        std::sort(m_points.begin(), m_points.end());
        // Equal changes: their mean.
        std::vector<std::pair<double, double>> merged;
        for (size_t i = 0; i < m_points.size();) {
            size_t j = i;
            double sum = 0;
            for (; j < m_points.size() && m_points[j].first == m_points[i].first; ++j) sum += m_points[j].second;
            merged.emplace_back(m_points[i].first, sum / static_cast<double>(j - i));
            i = j;
        }
        m_points = std::move(merged);
    }
    double At(double change) const {
        const auto& first = m_points.front();
        const auto& last = m_points.back();
        if (change <= first.first) return first.second;
        if (change >= last.first) return last.first > 0 ? last.second * change / last.first : last.second;
        const auto above = std::lower_bound(m_points.begin(), m_points.end(), std::make_pair(change, 0.0));
        const auto below = above - 1;
        const double t = (change - below->first) / (above->first - below->first);
        return below->second + t * (above->second - below->second);
    }

private:
    std::vector<std::pair<double, double>> m_points;  // change, bytes; ascending
};

// The classic file of `frames` entries: every frame costs what a sampled
// one costs on average.
double classicEstimate(const std::vector<TSampleFrame>& sample, const TExportSettings& s, double frames,
                       const std::atomic<bool>* cancel) {
    std::vector<double> each(sample.size());
    onTwoThreads(sample.size(), [&](size_t i) {
        if (!cancelled(cancel)) each[i] = classicFrameBytes(sample[i], s);
    });
    return kClassicFileBytes + mean(each) * frames;
}

// The encoder's file of `frames` entries: its first frame with the head,
// then every later one at what the second frame of a pair costs, or with
// thumbnail `changes` at what a change of its size costs. `kept` is the
// share of the sample that could be rendered.
double encoderEstimate(const std::vector<TSampleFrame>& sample, const TEncodeSettings& s, double frames, double kept,
                       const std::vector<double>& changes, const std::atomic<bool>* cancel) {
    // Alternate pairs on two encoders side by side.
    std::vector<std::vector<const TSampleFrame*>> halves(2);
    size_t pairs = 0;
    for (const TSampleFrame& f : sample) {
        pairs += f.StartsPair;
        halves[(pairs - 1) % 2].push_back(&f);
    }
    std::vector<std::vector<double>> halfBytes(2);
    onTwoThreads(halves[1].empty() ? 1 : 2, [&](size_t h) { halfBytes[h] = encodeFrames(halves[h], s, cancel); });
    if (cancelled(cancel)) return 0;
    std::vector<double> change, second, first;
    for (size_t h = 0; h < 2; ++h) {
        for (size_t i = 0; i < halves[h].size(); ++i) {
            const TSampleFrame& f = *halves[h][i];
            (f.StartsPair ? first : second).push_back(halfBytes[h][i]);
            if (!f.StartsPair && !changes.empty()) change.push_back(changes[static_cast<size_t>(f.Position)]);
        }
    }
    // The file's own first frame when it rendered, with the head.
    const double head = sample[0].Position == 0 ? halfBytes[0][0] : mean(first);
    if (changes.empty() || second.empty()) return head + 1 + mean(second.empty() ? first : second) * (frames - 1);
    const TChangeCurve curve(change, second);
    double later = 0;
    for (size_t p = 1; p < changes.size(); ++p) later += curve.At(changes[p]);
    return head + 1 + later * kept;
}

// Whether a width x height request is `base` at a smaller size of the same
// shape, up to the rounding of one side.
bool scaledDown(int32_t baseWidth, int32_t baseHeight, int32_t width, int32_t height) {
    if (width > baseWidth || height > baseHeight) return false;
    const int64_t cross = int64_t{width} * baseHeight - int64_t{height} * baseWidth;
    return std::llabs(cross) <= std::max(baseWidth, baseHeight);
}

std::vector<size_t> checkedIndices(const std::vector<TFrameListEntry>& list) {
    std::vector<size_t> checked;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Rec.Checked) checked.push_back(i);
    return checked;
}

int32_t sampleSize(int32_t sampleFrames, int32_t width, int32_t height) {
    const int64_t framePixels = std::max<int64_t>(int64_t{width} * height, 1);
    const int64_t byPixels = std::max<int64_t>(kMaxSamplePixels / framePixels, 2);
    return static_cast<int32_t>(std::min<int64_t>(std::max(sampleFrames, 2), byPixels));
}

}  // namespace

int32_t QuickSampleFrames(const TEncodeSettings& settings) {
    return settings.Quality == TGifQuality::Standard ? 12 : 8;
}

TSizeEstimator::TSizeEstimator(TImageView& view) : m_view(view) {}

void TSizeEstimator::Forget() { m_rendered.clear(); }

bool TSizeEstimator::useRendered(const TExportSettings& settings) {
    const TRenderKey want{settings.Width, settings.Height, settings.SizeMode, settings.RemoveAlpha, settings.Crop};
    if (want == m_base) return false;
    TRenderKey sameShape = m_base;
    sameShape.Width = want.Width;
    sameShape.Height = want.Height;
    if (sameShape == want && want.SizeMode != smNone && !m_rendered.empty() &&
        scaledDown(m_base.Width, m_base.Height, want.Width, want.Height))
        return true;
    m_rendered.clear();
    m_base = want;
    return false;
}

// Renders the entry as the export does, or gives it as rendered before.
const TSizeEstimator::TRendered& TSizeEstimator::rendered(const TFrameListEntry& entry) {
    const TEntryKey key{entry.FullPath, entry.Rec.FrameIndex};
    if (auto at = m_rendered.find(key); at != m_rendered.end()) return at->second;
    TRendered result;
    TImageView& view = m_view;
    // No snapshot is ever restored here; each would copy a whole frame.
    TImageProc& proc = view.Proc();
    const bool snapshots = proc.AutoSnapshot;
    proc.AutoSnapshot = false;
    try {
        view.Params().ClearInfo();
        const TLoadResult load = LoadSourceFrame(view, entry.FullPath, entry.Rec.FrameIndex);
        if (load.Ok) {
            if (m_base.Crop) ApplyCrop(view, *m_base.Crop);
            ApplySizeMode(view, m_base.Width, m_base.Height, m_base.SizeMode, m_base.RemoveAlpha, false);
            result.Image = view.Bitmap();
            result.Params = view.Params();
        } else {
            result.Status = load.Status;
        }
    } catch (const EFileError& e) {
        result.Status = ReadFailure(TReadError::CannotOpen, e.what());
    } catch (const std::exception& e) {
        result.Status = ReadFailure(TReadError::TooLarge, e.what());
    }
    proc.AutoSnapshot = snapshots;
    return m_rendered.emplace(key, std::move(result)).first->second;
}

// Past the memory allowed, rendered entries outside the sample go.
void TSizeEstimator::keepOnly(const std::vector<const TFrameListEntry*>& wanted) {
    int64_t kept = 0;
    for (const auto& [key, r] : m_rendered) kept += pixelsOf(r.Image);
    if (kept <= kMaxKeptPixels) return;
    std::map<TEntryKey, TRendered> still;
    for (const TFrameListEntry* e : wanted) {
        auto at = m_rendered.find(TEntryKey{e->FullPath, e->Rec.FrameIndex});
        if (at != m_rendered.end()) still.insert(m_rendered.extract(at));
    }
    m_rendered = std::move(still);
}

std::vector<const TFrameListEntry*> TSizeEstimator::SampledEntries(const std::vector<TFrameListEntry>& list,
                                                                   const TExportSettings& settings,
                                                                   int32_t sampleFrames) {
    const std::vector<size_t> checked = checkedIndices(list);
    const auto n = static_cast<int32_t>(checked.size());
    std::vector<const TFrameListEntry*> entries;
    if (n == 0) return entries;
    const int32_t frames = sampleSize(sampleFrames, settings.Width, settings.Height);
    for (const int32_t p : planSample(n, frames, {}).Positions)
        entries.push_back(&list[checked[static_cast<size_t>(p)]]);
    return entries;
}

bool TSizeEstimator::Render(std::vector<const TFrameListEntry*> entries, const TExportSettings& settings,
                            const std::atomic<bool>* cancel) {
    if (useRendered(settings)) return true;
    // More than may be kept: each estimate renders its own as it comes.
    if (static_cast<int64_t>(entries.size()) * settings.Width * settings.Height > kMaxKeptPixels) return true;
    std::sort(entries.begin(), entries.end(), [](const TFrameListEntry* a, const TFrameListEntry* b) {
        return std::tie(a->FullPath, a->Rec.FrameIndex) < std::tie(b->FullPath, b->Rec.FrameIndex);
    });
    keepOnly(entries);
    for (const TFrameListEntry* e : entries) {
        if (cancelled(cancel)) return false;
        rendered(*e);
    }
    return true;
}

TSizeEstimate TSizeEstimator::Estimate(const std::vector<TFrameListEntry>& list, const TExportSettings& settings,
                                       int32_t sampleFrames, const std::atomic<bool>* cancel,
                                       const TThumbnailOf& thumbnails) {
    TSizeEstimate estimate;
    const std::vector<size_t> checked = checkedIndices(list);
    const auto n = static_cast<int32_t>(checked.size());
    estimate.Frames = n;
    if (n == 0) {
        estimate.Error = "no entry is checked";
        return estimate;
    }
    if (settings.Width < 1 || settings.Height < 1) {
        estimate.Error = "the output size is empty";
        return estimate;
    }
    const bool scale = useRendered(settings);
    const bool changesOnly = writesChanges(settings.Encode);
    const std::vector<double> changes = changesOnly ? thumbnailChanges(checked, thumbnails) : std::vector<double>{};
    const TSamplePlan plan = planSample(n, sampleSize(sampleFrames, m_base.Width, m_base.Height), changes);

    std::vector<const TFrameListEntry*> wanted;
    for (const int32_t p : plan.Positions) wanted.push_back(&list[checked[static_cast<size_t>(p)]]);
    keepOnly(wanted);

    // Scaled copies live as long as the encoding that reads them.
    std::vector<TRaster> scaled;
    scaled.reserve(wanted.size());
    std::vector<TSampleFrame> sample;
    const TFrameListEntry* firstFailure = nullptr;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (cancelled(cancel)) {
            estimate.Cancelled = true;
            return estimate;
        }
        const TRendered& r = rendered(*wanted[i]);
        if (r.Image.IsEmpty()) {
            if (!firstFailure) firstFailure = wanted[i];
            continue;
        }
        const TRaster* image = &r.Image;
        if (scale) image = &scaled.emplace_back(ResampleFastLinear(r.Image, settings.Width, settings.Height));
        // A frame whose partner could not be rendered stands alone.
        const bool alone = plan.StartsPair[i] || sample.empty() || sample.back().Position != plan.Positions[i] - 1;
        sample.push_back(TSampleFrame{image, &r.Params, plan.Positions[i], alone});
    }
    if (sample.empty()) {
        // All failed: the first says why.
        const TReadStatus& why = rendered(*firstFailure).Status;
        estimate.Error = "no sampled entry could be rendered: " + firstFailure->FullPath + ", frame " +
                         std::to_string(firstFailure->Rec.FrameIndex) + ": " +
                         (why.Ok() ? std::string("no picture") : why.Text());
        return estimate;
    }
    estimate.SampledFrames = static_cast<int32_t>(sample.size());
    // Entries that cannot be rendered are skipped by the export too.
    const double kept = static_cast<double>(sample.size()) / static_cast<double>(wanted.size());
    const double frames = n * kept;

    double bytes = 0;
    try {
        if (plan.Whole) bytes = static_cast<double>(encodeWhole(sample, settings, cancel));
        else if (settings.Encode.IsClassic()) bytes = classicEstimate(sample, settings, frames, cancel);
        else bytes = encoderEstimate(sample, settings.Encode, frames, kept, changes, cancel);
    } catch (const std::exception& e) {
        estimate.Error = std::string("the sample could not be encoded: ") + e.what();
        return estimate;
    }
    if (cancelled(cancel)) {
        estimate.Cancelled = true;
        return estimate;
    }
    estimate.Bytes = std::max<int64_t>(std::llround(bytes), 1);
    return estimate;
}

TSizeEstimate EstimateGifSize(const std::vector<TFrameListEntry>& list, const TExportSettings& settings,
                              const std::atomic<bool>* cancel, const TThumbnailOf& thumbnails) {
    TImageView view;
    TSizeEstimator estimator(view);
    return estimator.Estimate(list, settings, QuickSampleFrames(settings.Encode), cancel, thumbnails);
}

}  // namespace loopsmith
