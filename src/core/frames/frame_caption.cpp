#include "frames/frame_caption.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numeric>

namespace loopsmith {

namespace {

constexpr int64_t kCsPerSecond = 100;
constexpr int64_t kMsPerCs = 10;

// The path's last part, as the platform splits paths.
std::string lastPart(std::string_view utf8Path) {
    const std::u8string name = std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())).filename().u8string();
    return std::string(name.begin(), name.end());
}

// Nothing without a name to go with the suffix (a loader reading a stream).
std::string withSuffix(std::string_view fileName, const std::string& suffix) {
    std::string caption = lastPart(fileName);
    if (caption.empty()) return caption;
    caption += kCaptionSeparator;
    caption += suffix;
    return caption;
}

// floor(n * num * k / den) for n, num, k >= 0 and den > 0: exact while the
// reduced product fits in 64 bits, as it does for a frame of any video of a
// real length; beyond that close enough.
int64_t scaledFloor(int64_t n, int64_t num, int64_t k, int64_t den) {
    const int64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    const int64_t h = std::gcd(k, den);
    k /= h;
    den /= h;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (num == 0 || k == 0 || n == 0) return 0;
    if (num <= kMax / k && n <= kMax / (num * k)) return n * num * k / den;
    return static_cast<int64_t>(static_cast<long double>(n) * num * k / den);
}

}  // namespace

std::string FrameCaption(std::string_view fileName, int32_t frameIndex, int32_t frameCount) {
    if (frameCount <= 1) return lastPart(fileName);
    return withSuffix(fileName, std::to_string(frameIndex));
}

std::string VideoFrameCaption(std::string_view fileName, int32_t frameIndex, const TVideoStreamInfo& info) {
    if (info.FrameCount <= 1) return lastPart(fileName);
    return withSuffix(fileName, FormatFrameTime(VideoFrameStartCs(frameIndex, info)));
}

int64_t VideoFrameStartCs(int32_t frameIndex, const TVideoStreamInfo& info) {
    const int64_t n = std::max(frameIndex, 0);
    if (info.FrameTimeNum > 0 && info.FrameTimeDen > 0)
        return scaledFloor(n, info.FrameTimeNum, kCsPerSecond, info.FrameTimeDen);
    return n * std::max(info.DelayMs, 0) / kMsPerCs;
}

std::string FormatFrameTime(int64_t hundredths) {
    hundredths = std::max<int64_t>(hundredths, 0);
    const int64_t cs = hundredths % kCsPerSecond;
    const int64_t seconds = hundredths / kCsPerSecond;
    const long long s = seconds % 60, m = seconds / 60 % 60, h = seconds / 3600;
    char text[48];
    if (h > 0) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", h, m, s, static_cast<long long>(cs));
    else std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", m, s, static_cast<long long>(cs));
    return text;
}

}  // namespace loopsmith
