#include "filesize/size_limit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "edit/frame_timing.h"
#include "encode/gif_encoder.h"
#include "filesize/frame_drop.h"
#include "filesize/size_estimate.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// Estimates are kept to this share of the limit: the sample is off by a
// few percent either way.
constexpr double kAim = 0.96;
// An estimate this close under the aim ends the search for a finer scale.
constexpr double kCloseEnough = 0.91;
// A written file this full of the limit is kept without trying for more.
constexpr double kFullEnough = 0.85;
// The user's own settings are exported to see whether they fit while
// their estimate is at most this far over the limit.
constexpr double kMaybeFits = 1.25;
// An estimate this far over the limit is trusted without a full export.
constexpr double kSurelyOver = 2.0;
// A step that leaves a gap is filled by scaling the one before it no
// further down than this.
constexpr double kMinFillScale = 0.85;
// A step refused on its estimate is exported anyway when that is at most
// this far over the limit and the step taken fell well short of it.
constexpr double kNearMiss = 1.05;
// A scale at least this close to 1 gives way to the picture unscaled when
// that may fit.
constexpr double kHardlyScaled = 0.98;
// A step that may not fit is exported to see only while fewer than this
// many exports were run, and never after one of the user's settings, which
// cost the most: the search is to cost at most four exports.
constexpr int32_t kTryingExports = 2;
// Full exports after the user's; each one calibrates the estimates.
constexpr int32_t kMaxExports = 4;

// Steps below the user's choice, most a few percent smaller than the one
// before. Below the classic file's 256, 255 is its picture written by the
// encoder, with one palette for every frame that fits it: for a small or
// flat picture, where a palette per frame is much of the file, the least
// given up and a big step down.
constexpr int32_t kColourSteps[] = {255, 224, 192, 160, 128, 112, 96, 80, 64};
constexpr int32_t kLossySteps[] = {10, 20, 30, 40, 60, 80, 100};

// Entries sampled per estimate: a twelfth of the frames, within bounds that
// keep a short list's estimate steady and a long one's cheap.
int32_t sampleFramesFor(int32_t frames) { return std::clamp(frames / 12, 6, 20); }

int32_t checkedCount(const std::vector<TFrameListEntry>& list) {
    return static_cast<int32_t>(
        std::count_if(list.begin(), list.end(), [](const TFrameListEntry& e) { return e.Rec.Checked; }));
}

// One setting the search can export.
struct TPoint {
    int32_t Colors = 256;
    int32_t Lossy = kQualityLossy;
    int32_t KeepEvery = 1;
    int32_t Width = 0, Height = 0;
    friend auto operator<=>(const TPoint&, const TPoint&) = default;
};

// Ends the search: cancelled, or a failure that no other setting mends.
struct TSearchStopped {
    bool Cancelled = false;
    std::string Reason;
};

const char* ordinalSuffix(int32_t n) {
    if (n % 100 >= 11 && n % 100 <= 13) return "th";
    switch (n % 10) {
        case 1: return "st";
        case 2: return "nd";
        case 3: return "rd";
        default: return "th";
    }
}

class TSizeSearch {
public:
    TSizeSearch(const std::vector<TFrameListEntry>& list, const TExportSettings& settings, int64_t maxBytes,
                TImageView& view, const std::atomic<bool>* cancel)
        : m_list(list), m_filled(list), m_settings(settings), m_limit(static_cast<double>(maxBytes)),
          m_estimator(view), m_cancel(cancel) {
        FillSourceDelays(m_filled);
        for (const int32_t c : kColourSteps)
            if (c < settings.Encode.Colors && c >= kSizeLimitMinColours) m_colours.push_back(c);
        m_colours.insert(m_colours.begin(), settings.Encode.Colors);
        for (const int32_t l : kLossySteps)
            if (l > EffectiveLossy(settings.Encode) && l <= kSizeLimitMaxLossy) m_lossy.push_back(l);
        m_lossy.insert(m_lossy.begin(), settings.Encode.Lossy);
        m_maxKeepEvery = maxKeepEvery();
        const int32_t side = std::min(settings.Width, settings.Height);
        m_minScale = side <= kSizeLimitMinSide
                         ? 1.0
                         : std::max(kSizeLimitMinScale, static_cast<double>(kSizeLimitMinSide) / side);
    }

    TPoint User() const {
        return {m_settings.Encode.Colors, m_settings.Encode.Lossy, 1, m_settings.Width, m_settings.Height};
    }
    TPoint Smallest() const {
        TPoint p = sized(m_minScale);
        p.Colors = m_colours.back();
        p.Lossy = m_lossy.back();
        p.KeepEvery = m_maxKeepEvery;
        return p;
    }

    const std::vector<TFrameListEntry>& ListFor(int32_t keepEvery, const std::vector<int32_t>** keptFrom = nullptr) {
        if (keepEvery == 1) {
            if (keptFrom) *keptFrom = nullptr;
            return m_list;
        }
        auto at = m_dropped.find(keepEvery);
        if (at == m_dropped.end()) {
            TDropped dropped;
            dropped.List = KeepEveryNthEntry(m_filled, keepEvery, m_settings.DelayMs, &dropped.KeptFrom);
            at = m_dropped.emplace(keepEvery, std::move(dropped)).first;
        }
        if (keptFrom) *keptFrom = &at->second.KeptFrom;
        return at->second.List;
    }

    TExportSettings SettingsFor(const TPoint& p) const {
        TExportSettings s = m_settings;
        s.Encode.Colors = p.Colors;
        s.Encode.Lossy = p.Lossy;
        s.Width = p.Width;
        s.Height = p.Height;
        return s;
    }

    // Every frame rate's sample in one pass: a video between sampled
    // frames is decoded whichever of them is asked for.
    void RenderSamples() {
        if (m_maxKeepEvery == 1) return;
        std::vector<const TFrameListEntry*> entries;
        for (int32_t k = 1; k <= m_maxKeepEvery; ++k) {
            const std::vector<TFrameListEntry>& list = ListFor(k);
            const std::vector<const TFrameListEntry*> sampled =
                m_estimator.SampledEntries(list, m_settings, sampleFramesFor(checkedCount(list)));
            entries.insert(entries.end(), sampled.begin(), sampled.end());
        }
        if (!m_estimator.Render(std::move(entries), m_settings, m_cancel)) throw TSearchStopped{true, {}};
    }

    // The sample's estimate of p, before calibration.
    int64_t Estimate(const TPoint& p) {
        if (auto at = m_estimates.find(p); at != m_estimates.end()) return at->second;
        const std::vector<TFrameListEntry>& list = ListFor(p.KeepEvery);
        const TSizeEstimate e =
            m_estimator.Estimate(list, SettingsFor(p), sampleFramesFor(checkedCount(list)), m_cancel);
        if (e.Cancelled) throw TSearchStopped{true, {}};
        if (!e.Error.empty()) throw TSearchStopped{false, e.Error};
        return m_estimates.emplace(p, e.Bytes).first->second;
    }
    // The size p makes: as exported, else as estimated and calibrated.
    double Calibrated(const TPoint& p) {
        if (auto at = m_exported.find(p); at != m_exported.end()) return static_cast<double>(at->second);
        return m_calibration * static_cast<double>(Estimate(p));
    }
    // A full export of p wrote `bytes`: estimates near p are off by as much.
    void Calibrate(const TPoint& p, int64_t bytes) {
        m_calibration = static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(Estimate(p), 1));
        m_exported[p] = bytes;
    }

    // The least given up that the estimates say fits; none when even the
    // smallest setting does not.
    // `mayTry`: a step the estimates put just over the aim may be chosen, to
    // be exported and seen.
    std::optional<TPoint> Choose(bool mayTry) {
        m_mayTry = mayTry;
        m_refused.clear();
        const TPoint user = User();
        if (fits(user)) return user;
        const int32_t floor = m_colours.back();
        if (fits(at(floor, user.Lossy, 1))) return filled(withColours(user.Lossy, 1, {}));
        for (int32_t k = 1; k <= m_maxKeepEvery; ++k) {
            if (!fits(at(floor, m_lossy.back(), k))) continue;
            // The first frame rate that fits: win back what lossy
            // compression and then colours can.
            const size_t lossy = firstFit(m_lossy, [&](int32_t l) { return at(floor, l, k); });
            std::vector<TPoint> refused;
            if (lossy > 0) refused.push_back(at(floor, m_lossy[lossy - 1], k));
            if (k > 1) refused.push_back(at(floor, m_lossy.back(), k - 1));
            return filled(withColours(m_lossy[lossy], k, std::move(refused)));
        }
        return scaled(at(floor, m_lossy.back(), m_maxKeepEvery), m_minScale);
    }

    // The steps a step less given up than the last choice, which the
    // estimates refused.
    const std::vector<TPoint>& Refused() const { return m_refused; }
    std::optional<int64_t> Exported(const TPoint& p) const {
        const auto at = m_exported.find(p);
        return at != m_exported.end() ? std::optional<int64_t>(at->second) : std::nullopt;
    }

    std::string Describe(const TPoint& p) const {
        std::string text;
        const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
        if (p.Colors != m_settings.Encode.Colors) add(std::to_string(p.Colors) + " colours");
        if (p.Lossy != m_settings.Encode.Lossy) add("lossy " + std::to_string(p.Lossy));
        if (p.KeepEvery > 1) add("every " + std::to_string(p.KeepEvery) + ordinalSuffix(p.KeepEvery) + " frame");
        if (p.Width != m_settings.Width || p.Height != m_settings.Height) {
            char share[16];
            std::snprintf(share, sizeof share, "%.3g", 100.0 * p.Width / std::max(m_settings.Width, 1));
            add(std::string(share) + " % size (" + std::to_string(p.Width) + " x " + std::to_string(p.Height) + ")");
        }
        return text.empty() ? "settings unchanged" : text;
    }

private:
    struct TDropped {
        std::vector<TFrameListEntry> List;
        std::vector<int32_t> KeptFrom;
    };

    // An exported size is known; an estimate keeps a margin.
    bool fits(const TPoint& p) {
        return Calibrated(p) <= (m_exported.contains(p) ? m_limit : kAim * m_limit);
    }

    TPoint sized(double scale) const {
        TPoint p = User();
        if (scale < 1.0) {
            p.Width = std::max<int32_t>(1, static_cast<int32_t>(std::lround(m_settings.Width * scale)));
            p.Height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(m_settings.Height * scale)));
        }
        return p;
    }
    TPoint at(int32_t colours, int32_t lossy, int32_t keepEvery) const {
        TPoint p = User();
        p.Colors = colours;
        p.Lossy = lossy;
        p.KeepEvery = keepEvery;
        return p;
    }

    // The index of the first step that fits, the last known to: steps go
    // from least to most given up, and sizes shrink along them. Every step
    // before it was found not to fit.
    size_t firstFit(const std::vector<int32_t>& steps, const std::function<TPoint(int32_t)>& point) {
        // After a big step on another axis everything before may fit again:
        // one look saves the halving.
        if (fits(point(steps[0]))) return 0;
        size_t lo = 1, hi = steps.size() - 1;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (fits(point(steps[mid]))) hi = mid;
            else lo = mid + 1;
        }
        return hi;
    }

    // A point that fits and those a step less given up that do not.
    struct TStep {
        TPoint Fits;
        std::vector<TPoint> Refused;
    };
    TStep withColours(int32_t lossy, int32_t keepEvery, std::vector<TPoint> refused) {
        const size_t i = firstFit(m_colours, [&](int32_t c) { return at(c, lossy, keepEvery); });
        if (i > 0) refused.push_back(at(m_colours[i - 1], lossy, keepEvery));
        return {at(m_colours[i], lossy, keepEvery), std::move(refused)};
    }
    // Steps can leave a gap: the quantizer changes method below 128
    // colours, and dropping frames halves the file. A step that leaves the
    // file well short of the limit gives way to a step before it scaled
    // down a little, if that fits: the one nearest the limit, which needs
    // the least scaling, scale being what a viewer minds most.
    TPoint filled(const TStep& step) {
        m_refused = step.Refused;
        if (step.Refused.empty() || Calibrated(step.Fits) >= kCloseEnough * kAim * m_limit) return step.Fits;
        const auto nearer = [&](const TPoint& a, const TPoint& b) { return Calibrated(a) < Calibrated(b); };
        const TPoint nearest = *std::min_element(step.Refused.begin(), step.Refused.end(), nearer);
        const std::optional<TPoint> fill = scaled(nearest, std::max(kMinFillScale, m_minScale));
        return fill && Calibrated(*fill) > Calibrated(step.Fits) ? *fill : step.Fits;
    }

    // `base`, which does not fit, at the largest scale down to `minScale`
    // that does. Sizes follow a power of the scale, fitted through the two
    // ends of the bracket.
    std::optional<TPoint> scaled(const TPoint& base, double minScale) {
        const auto point = [&](double s) {
            TPoint p = sized(s);
            p.Colors = base.Colors;
            p.Lossy = base.Lossy;
            p.KeepEvery = base.KeepEvery;
            return p;
        };
        const double goal = (1.0 + kCloseEnough) / 2 * kAim * m_limit;
        double hi = 1.0, lo = minScale;
        double s = std::clamp(std::sqrt(goal / Calibrated(point(hi))), minScale, hi);
        if (fits(point(s))) {
            lo = s;
        } else {
            hi = s;
            if (!fits(point(minScale))) return std::nullopt;
        }
        for (int round = 0; round < 6; ++round) {
            const double sizeLo = Calibrated(point(lo)), sizeHi = Calibrated(point(hi));
            if (sizeLo >= kCloseEnough * kAim * m_limit || hi - lo < 0.005) break;
            const double power = std::clamp(std::log(sizeHi / sizeLo) / std::log(hi / lo), 0.5, 3.0);
            const double margin = (hi - lo) / 8;
            s = std::clamp(lo * std::pow(goal / sizeLo, 1 / power), lo + margin, hi - margin);
            if (point(s) == point(lo) || point(s) == point(hi)) break;
            if (fits(point(s))) lo = s;
            else hi = s;
        }
        // A scale that hardly changes the picture is not worth it while
        // the picture unscaled is estimated to fit, if without the margin.
        if (m_mayTry && lo >= kHardlyScaled && !m_exported.contains(base) && Calibrated(base) <= m_limit) return base;
        return point(lo);
    }

    // Dropping frames stops short of a slide show.
    int32_t maxKeepEvery() const {
        int64_t totalMs = 0;
        int32_t frames = 0;
        for (const TFrameListEntry& e : m_filled) {
            if (!e.Rec.Checked) continue;
            totalMs += EntryDelayMs(e.Rec, m_settings.DelayMs, frames);
            ++frames;
        }
        int32_t k = 1;
        while (k < kSizeLimitMaxKeepEvery && (k + 1) * totalMs <= int64_t{kSizeLimitMaxMergedDelayMs} * frames &&
               (frames + k) / (k + 1) >= 2)
            ++k;
        return k;
    }

    const std::vector<TFrameListEntry>& m_list;
    std::vector<TFrameListEntry> m_filled;  // with the delays animations carry
    const TExportSettings& m_settings;
    const double m_limit;
    TSizeEstimator m_estimator;
    const std::atomic<bool>* m_cancel;
    std::vector<int32_t> m_colours;  // from the user's down
    std::vector<int32_t> m_lossy;    // from the user's up
    int32_t m_maxKeepEvery = 1;
    double m_minScale = 1.0;
    std::map<int32_t, TDropped> m_dropped;
    std::map<TPoint, int64_t> m_estimates;
    double m_calibration = 1.0;
    std::map<TPoint, int64_t> m_exported;
    std::vector<TPoint> m_refused;
    bool m_mayTry = false;
};

// The exports the search writes, each to a file of its own beside the
// output; whatever is not put in place is removed.
class TCandidateFiles {
public:
    explicit TCandidateFiles(const std::filesystem::path& output)
        : m_output(output),
          m_folderOf(WrittenInPlace(output) ? std::filesystem::temp_directory_path() / "loopsmith-size-limit.gif"
                                            : output) {}
    ~TCandidateFiles() {
        std::error_code ec;
        for (const auto& path : m_paths) std::filesystem::remove(path, ec);
    }
    TCandidateFiles(const TCandidateFiles&) = delete;
    TCandidateFiles& operator=(const TCandidateFiles&) = delete;

    std::filesystem::path Next() { return m_paths.emplace_back(TemporaryBeside(m_folderOf)); }
    void Drop(const std::filesystem::path& path) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    // A reason naming a candidate names the output instead: that is the
    // file the user asked for.
    std::string AsOutput(std::string reason, const std::filesystem::path& candidate) const {
        const std::string from = candidate.string(), to = m_output.string();
        for (size_t at = reason.find(from); at != std::string::npos; at = reason.find(from, at + to.size()))
            reason.replace(at, from.size(), to);
        return reason;
    }
    // Puts the candidate at the output. Raises EFileError naming the output.
    void Install(const std::filesystem::path& path) {
        if (WrittenInPlace(m_output)) SaveWholeFile(m_output, ReadWholeFile(path));
        else ReplaceWithTemporary(path, m_output);
    }

private:
    std::filesystem::path m_output;
    std::filesystem::path m_folderOf;
    std::vector<std::filesystem::path> m_paths;
};

struct TAttempt {
    TPoint Point;
    std::filesystem::path Path;
    int64_t Bytes = 0;
    TExportReport Report;
};

// The export's entry numbers as indices into the caller's list.
void renumberSkips(TExportReport& report, const std::vector<int32_t>* keptFrom) {
    if (!keptFrom) return;
    for (TExportSkip& skip : report.Skipped) skip.Entry = (*keptFrom)[static_cast<size_t>(skip.Entry)];
}

// One run of the search with the full exports it takes, keeping the
// largest file that fits.
class TLimitRun {
public:
    TLimitRun(const std::vector<TFrameListEntry>& list, const std::filesystem::path& output,
              const TExportSettings& settings, int64_t maxBytes, TImageView& view, const TExportProgress& progress,
              const std::atomic<bool>* cancel)
        : m_search(list, settings, maxBytes, view, cancel), m_files(output), m_limit(maxBytes), m_view(view),
          m_progress(progress), m_cancel(cancel) {}

    // Throws TSearchStopped and EFileError.
    void Run(TSizeLimitResult& result) {
        m_search.RenderSamples();
        const TPoint user = m_search.User();
        m_userExported = m_search.Calibrated(user) <= kMaybeFits * limit();
        if (m_userExported) exportAt(user);
        if (!(m_best && m_best->Point == user)) search();
        if (!m_best) {
            result.Reason = unreachable();
            return;
        }
        m_files.Install(m_best->Path);
        const std::vector<int32_t>* keptFrom = nullptr;
        result.List = m_search.ListFor(m_best->Point.KeepEvery, &keptFrom);
        result.Settings = m_search.SettingsFor(m_best->Point);
        result.KeepEvery = m_best->Point.KeepEvery;
        result.Bytes = m_best->Bytes;
        result.Summary = m_search.Describe(m_best->Point) + ": " + FormatFileSize(m_best->Bytes);
        result.Report = std::move(m_best->Report);
        result.Written = true;
    }

    int32_t FullExports() const { return m_exports; }

private:
    double limit() const { return static_cast<double>(m_limit); }
    // A step that may not fit is only exported to see while that stays
    // within the search's cost.
    bool mayTry() const { return !m_userExported && m_exports < kTryingExports; }

    void search() {
        // A step less given up that the estimates put just over the limit,
        // after a file that fits well short of it.
        std::optional<TPoint> nearMiss;
        for (int32_t round = 0; round < kMaxExports; ++round) {
            std::optional<TPoint> p = nearMiss;
            std::vector<TPoint> refused;
            if (!nearMiss) {
                p = m_search.Choose(mayTry());
                refused = m_search.Refused();
            }
            nearMiss.reset();
            // The estimate may be pessimistic: see, unless it is far over.
            if (!p && m_search.Calibrated(m_search.Smallest()) <= kSurelyOver * limit()) p = m_search.Smallest();
            if (!p || m_search.Exported(*p)) break;
            const int64_t bytes = exportAt(*p);
            if (bytes <= m_limit && static_cast<double>(bytes) >= kFullEnough * limit()) break;
            if (bytes > m_limit && *p == m_search.Smallest()) break;
            if (bytes <= m_limit && mayTry()) nearMiss = nearestRefused(refused);
        }
        // However the estimates went, the smallest setting has the last word.
        const TPoint smallest = m_search.Smallest();
        if (!m_best && !m_search.Exported(smallest) && m_search.Calibrated(smallest) <= kSurelyOver * limit())
            exportAt(smallest);
    }

    std::optional<TPoint> nearestRefused(const std::vector<TPoint>& refused) {
        std::optional<TPoint> nearest;
        for (const TPoint& r : refused)
            if (!m_search.Exported(r) && m_search.Calibrated(r) <= kNearMiss * limit() &&
                (!nearest || m_search.Calibrated(r) < m_search.Calibrated(*nearest)))
                nearest = r;
        return nearest;
    }

    // Exports p to a candidate file; returns its size.
    int64_t exportAt(const TPoint& p) {
        const std::vector<int32_t>* keptFrom = nullptr;
        const std::vector<TFrameListEntry>& entries = m_search.ListFor(p.KeepEvery, &keptFrom);
        TAttempt attempt{p, m_files.Next(), 0, {}};
        attempt.Report = ExportGif(entries, attempt.Path, m_search.SettingsFor(p), m_view, m_progress, m_cancel);
        ++m_exports;
        renumberSkips(attempt.Report, keptFrom);
        if (attempt.Report.Cancelled) throw TSearchStopped{true, {}};
        if (!attempt.Report.FileError.empty())
            throw TSearchStopped{false, m_files.AsOutput(attempt.Report.FileError, attempt.Path)};
        if (attempt.Report.FramesWritten == 0) {
            std::string why = "no entry could be written";
            if (!attempt.Report.Skipped.empty()) why += ": " + attempt.Report.Skipped.front().Reason;
            throw TSearchStopped{false, why};
        }
        std::error_code ec;
        attempt.Bytes = static_cast<int64_t>(std::filesystem::file_size(attempt.Path, ec));
        if (ec) throw TSearchStopped{false, attempt.Path.string() + ": " + ec.message()};
        m_search.Calibrate(p, attempt.Bytes);
        const int64_t bytes = attempt.Bytes;
        if (bytes <= m_limit && (!m_best || bytes > m_best->Bytes)) {
            if (m_best) m_files.Drop(m_best->Path);
            m_best = std::move(attempt);
        } else {
            m_files.Drop(attempt.Path);
        }
        return bytes;
    }

    std::string unreachable() {
        const TPoint smallest = m_search.Smallest();
        const std::optional<int64_t> exported = m_search.Exported(smallest);
        const std::string size = exported ? FormatFileSize(*exported)
                                          : "about " + FormatFileSize(std::llround(m_search.Calibrated(smallest)));
        return "even the smallest setting (" + m_search.Describe(smallest) + ") makes " + size +
               ", over the limit of " + FormatFileSize(m_limit);
    }

    TSizeSearch m_search;
    TCandidateFiles m_files;
    const int64_t m_limit;
    TImageView& m_view;
    const TExportProgress& m_progress;
    const std::atomic<bool>* m_cancel;
    std::optional<TAttempt> m_best;
    bool m_userExported = false;
    int32_t m_exports = 0;
};

}  // namespace

std::string FormatFileSize(int64_t bytes) {
    char text[32];
    if (bytes < 1024) std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

TSizeLimitResult ExportGifWithinSize(const std::vector<TFrameListEntry>& list, const std::filesystem::path& output,
                                     const TExportSettings& settings, int64_t maxBytes, TImageView& workView,
                                     const TExportProgress& progress, const std::atomic<bool>* cancel) {
    TSizeLimitResult result;
    result.Settings = settings;
    result.List = list;
    if (maxBytes < 1) {
        result.Reason = "the size limit must be at least 1 byte";
        return result;
    }
    if (std::none_of(list.begin(), list.end(), [](const TFrameListEntry& e) { return e.Rec.Checked; })) {
        result.Reason = "no entry is checked";
        return result;
    }
    std::optional<TLimitRun> run;
    try {
        run.emplace(list, output, settings, maxBytes, workView, progress, cancel);
        run->Run(result);
    } catch (const TSearchStopped& stopped) {
        result.Cancelled = stopped.Cancelled;
        result.Reason = stopped.Cancelled ? "cancelled" : stopped.Reason;
    } catch (const std::exception& e) {
        // EFileError from putting the file in place names the output.
        result.Reason = e.what();
    }
    if (run) result.FullExports = run->FullExports();
    return result;
}

}  // namespace loopsmith
