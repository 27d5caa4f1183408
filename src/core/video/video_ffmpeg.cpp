#include "video/video_ffmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "util/stream.h"
#include "util/worker.h"
#include "video/yuv_convert.h"

namespace loopsmith {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds every open and every frame request, so that no file can hold the
// program (the platform's frame grabber waited at most this long too).
constexpr auto kOperationTimeLimit = std::chrono::seconds(10);
constexpr int kIoBufferSize = 1 << 16;
constexpr int64_t kMaxFramePixels = int64_t{1} << 28;
constexpr int64_t kMediaTicksPerSecond = 10'000'000;  // 100-ns units
constexpr AVRational kMediaTimeBase{1, 10'000'000};
// A jump ahead by more frames than this seeks when the index shows a key
// frame in between; without an index only jumps longer than the second.
constexpr int64_t kSeekGainFrames = 16;
constexpr int64_t kSeekGainFramesWithoutIndex = 300;
// Where a seek lands after its target, it is tried again this many seconds
// earlier.
constexpr int64_t kSeekBackoffSeconds[] = {0, 2, 8, 32};
// Frames decoded to measure the frame duration when the file states none.
constexpr int kFrameDurationProbeFrames = 64;
// The AVI stream headers sit at the start of the file.
constexpr size_t kAviHeaderBytes = 1 << 20;

// --- FFmpeg's handles ---

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct AvioFreer {
    void operator()(AVIOContext* c) const {
        if (c) av_freep(&c->buffer);
        avio_context_free(&c);
    }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;
using AvioPtr = std::unique_ptr<AVIOContext, AvioFreer>;

// --- The one translator from FFmpeg's codes to what the walk does next ---

enum class TAvStatus {
    Ok,
    Again,    // feed more input or take output first
    End,      // no more data
    BadData,  // this packet or header is unusable; the next may be fine
    Stop,     // out of memory, out of time, unreadable file: give up
};

TAvStatus avStatus(int code) {
    if (code >= 0) return TAvStatus::Ok;
    if (code == AVERROR(EAGAIN)) return TAvStatus::Again;
    if (code == AVERROR_EOF) return TAvStatus::End;
    if (code == AVERROR(ENOMEM) || code == AVERROR_EXIT || code == AVERROR(EIO) || code == AVERROR(EPERM))
        return TAvStatus::Stop;
    return TAvStatus::BadData;
}

void ignoreLog(void*, int, const char*, va_list) {}

// FFmpeg reports to stderr by default; nothing here may print.
void silenceFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(ignoreLog);
    });
}

// --- Bytes in: a file or memory, behind FFmpeg's read and seek callbacks ---

// The system's file handle. A pipe or a device is opened without waiting
// for a writer and read only once poll says data is there, so that no file
// can hold a read past the deadline or the cancel flag.
#ifndef _WIN32
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // The size for a regular file, -1 for a stream; the status says why
    // the file cannot be read at all.
    TReadStatus open(const std::filesystem::path& fileName, int64_t& size) {
        const std::string name = fileName.string();
        m_fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return FileOpenFailure(name, errno);
        struct stat status {};
        if (::fstat(m_fd, &status) != 0) return FileOpenFailure(name, errno);
        if (S_ISDIR(status.st_mode)) return ReadFailure(TReadError::IsFolder);
        size = S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : -1;
        return {};
    }

    // Bytes at `offset` of a regular file; -1 on a system error.
    int readAt(uint8_t* buffer, int size, int64_t offset) const {
        for (;;) {
            const ssize_t got = ::pread(m_fd, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
            if (got >= 0 || errno != EINTR) return static_cast<int>(got);
        }
    }

    // The next bytes of a stream, waiting in short slices while `stop`
    // allows; 0 at the end, -1 on a system error or a stop.
    template <class Stop>
    int readWhenReady(uint8_t* buffer, int size, Stop stop) const {
        constexpr int kWaitSliceMs = 20;
        while (!stop()) {
            pollfd ready{m_fd, POLLIN, 0};
            const int events = ::poll(&ready, 1, kWaitSliceMs);
            if (events < 0 && errno != EINTR) return -1;
            if (events <= 0) continue;
            const ssize_t got = ::read(m_fd, buffer, static_cast<size_t>(size));
            if (got >= 0) return static_cast<int>(got);
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        }
        return -1;
    }

private:
    int m_fd = -1;
};
#else
// Without poll, only regular files are read: a pipe could block a read
// beyond the reach of the deadline and the cancel flag.
class FileHandle {
public:
    TReadStatus open(const std::filesystem::path& fileName, int64_t& size) {
        std::error_code error;
        const std::u8string utf8 = fileName.u8string();
        const std::string name(utf8.begin(), utf8.end());
        if (std::filesystem::is_directory(fileName, error)) return ReadFailure(TReadError::IsFolder);
        if (!std::filesystem::is_regular_file(fileName, error)) return FileOpenFailure(name, error.value());
        try {
            m_file = std::make_unique<TFileStream>(fileName, TFileMode::Read);
            size = m_file->Size();
        } catch (const std::exception& e) {
            return ReadFailure(TReadError::CannotOpen, e.what());
        }
        return {};
    }
    int readAt(uint8_t* buffer, int size, int64_t offset) const {
        m_file->Seek(offset);
        return static_cast<int>(m_file->Read(buffer, static_cast<size_t>(size)));
    }
    template <class Stop>
    int readWhenReady(uint8_t*, int, Stop) const { return -1; }

private:
    std::unique_ptr<TFileStream> m_file;
};
#endif

class ByteInput {
public:
    explicit ByteInput(std::span<const std::byte> bytes) : m_bytes(bytes), m_size(static_cast<int64_t>(bytes.size())) {}
    explicit ByteInput(const std::filesystem::path& fileName) : m_file(std::make_unique<FileHandle>()) {
        openStatus = m_file->open(fileName, m_size);
    }

    // A pipe or a device is read once, front to back; its size is unknown.
    bool seekable() const { return m_size >= 0; }

    int read(uint8_t* buffer, int size) {
        if (!seekable()) return readStream(buffer, size);
        const int64_t left = m_size - m_position;
        const int count = static_cast<int>(std::min<int64_t>(std::max<int64_t>(left, 0), size));
        if (count <= 0) return 0;
        int got = count;
        if (m_file) got = m_file->readAt(buffer, count, m_position);
        else std::memcpy(buffer, m_bytes.data() + m_position, static_cast<size_t>(count));
        if (got < 0) return -1;
        m_position += got;
        return got;
    }

    int64_t seek(int64_t offset, int whence) {
        if (whence & AVSEEK_SIZE) return m_size;
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = m_position; break;
            case SEEK_END: base = m_size; break;
            default: return -1;
        }
        if (!seekable()) return base + offset == m_position ? m_position : -1;
        if ((offset > 0 && base > m_size - offset) || base + offset < 0) return -1;
        m_position = base + offset;
        return m_position;
    }

    // Why reading must stop now: the caller cancelled, or the request ran
    // out of time; None while it may go on.
    TReadError stopReason() const {
        if (cancel && cancel->load(std::memory_order_relaxed)) return TReadError::Cancelled;
        if (Clock::now() > deadline) return TReadError::TimedOut;
        return TReadError::None;
    }
    bool stopped() const { return stopReason() != TReadError::None; }

    TReadStatus openStatus;
    Clock::time_point deadline = Clock::time_point::max();
    const std::atomic<bool>* cancel = nullptr;

private:
    int readStream(uint8_t* buffer, int size) {
        const int got = m_file ? m_file->readWhenReady(buffer, size, [this] { return stopped(); }) : -1;
        if (got > 0) m_position += got;
        return got;
    }

    std::span<const std::byte> m_bytes;
    std::unique_ptr<FileHandle> m_file;
    int64_t m_size = 0;
    int64_t m_position = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int size) {
    auto& input = *static_cast<ByteInput*>(opaque);
    if (input.stopped()) return AVERROR_EXIT;
    try {
        const int got = input.read(buffer, size);
        if (got < 0) return input.stopped() ? AVERROR_EXIT : AVERROR(EIO);
        return got > 0 ? got : AVERROR_EOF;
    } catch (...) {
        return AVERROR(EIO);
    }
}

int64_t seekInput(void* opaque, int64_t offset, int whence) {
    try {
        return static_cast<ByteInput*>(opaque)->seek(offset, whence);
    } catch (...) {
        return -1;
    }
}

// FFmpeg asks this between its own steps, also where no byte is read.
int interruptWhenStopped(void* opaque) { return static_cast<ByteInput*>(opaque)->stopped() ? 1 : 0; }

// The one translator from FFmpeg's codes to a reason for the person: a stop
// of ours first, then what FFmpeg said.
TReadStatus readStatusOf(int code, const ByteInput& input, TReadError otherwise) {
    if (const TReadError stop = input.stopReason(); stop != TReadError::None) return ReadFailure(stop);
    if (code >= 0) return ReadFailure(otherwise);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    const std::string detail = std::string("FFmpeg: ") + text;
    if (code == AVERROR_INVALIDDATA) return ReadFailure(TReadError::UnknownFormat, detail);
    if (code == AVERROR_EOF) return ReadFailure(TReadError::Truncated, detail);
    if (code == AVERROR(ENOMEM)) return ReadFailure(TReadError::TooLarge, detail);
    return ReadFailure(otherwise, detail);
}

// Playlists and the like name further files or addresses; a video file is
// read from its own bytes only.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// --- The AVI stream header: rate, scale and length as the file states them
// (FFmpeg replaces a rate or scale of 0 by a guess) ---

struct AviStreamHeader {
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t length = 0;
};

uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

bool isFourCC(std::span<const uint8_t> b, size_t at, const char* code) {
    return at + 4 <= b.size() && std::memcmp(b.data() + at, code, 4) == 0;
}

// Calls fn(id offset, data) for each chunk of a RIFF list body until fn
// returns true; a chunk cut short by the end is given what is there.
template <class Fn>
bool forEachChunk(std::span<const uint8_t> body, Fn fn) {
    size_t pos = 0;
    while (pos + 8 <= body.size()) {
        const size_t size = le32(body, pos + 4);
        const size_t available = std::min(size, body.size() - pos - 8);
        if (fn(pos, body.subspan(pos + 8, available))) return true;
        if (size > body.size() - pos - 8) break;
        pos += 8 + size + (size & 1);
    }
    return false;
}

std::optional<AviStreamHeader> firstVideoStreamHeader(std::span<const uint8_t> file) {
    if (file.size() < 12 || !isFourCC(file, 0, "RIFF") || !isFourCC(file, 8, "AVI ")) return std::nullopt;
    std::optional<AviStreamHeader> found;
    const auto inStreamList = [&](std::span<const uint8_t> strl) {
        // The stream header is the list's first chunk.
        if (strl.size() < 8 + 36 || !isFourCC(strl, 0, "strh") || !isFourCC(strl, 8, "vids")) return false;
        found = AviStreamHeader{le32(strl, 8 + 20), le32(strl, 8 + 24), le32(strl, 8 + 32)};
        return true;
    };
    const auto isList = [](std::span<const uint8_t> body, size_t at, std::span<const uint8_t> data, const char* type) {
        return isFourCC(body, at, "LIST") && isFourCC(data, 0, type);
    };
    const std::span<const uint8_t> top = file.subspan(12);
    forEachChunk(top, [&](size_t at, std::span<const uint8_t> data) {
        if (!isList(top, at, data, "hdrl")) return false;
        const std::span<const uint8_t> hdrl = data.subspan(4);
        return forEachChunk(hdrl, [&](size_t inner, std::span<const uint8_t> list) {
            return isList(hdrl, inner, list, "strl") && inStreamList(list.subspan(4));
        });
    });
    return found;
}

std::optional<AviStreamHeader> readAviStreamHeader(ByteInput& input) {
    std::vector<uint8_t> head(kAviHeaderBytes);
    size_t filled = 0;
    while (filled < head.size()) {
        const int got = input.read(head.data() + filled, static_cast<int>(head.size() - filled));
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
    }
    input.seek(0, SEEK_SET);
    head.resize(filled);
    return firstVideoStreamHeader(head);
}

// --- Small helpers ---

int32_t bitCountOfFormat(int format) {
    switch (format) {
        case AV_PIX_FMT_PAL8: return 8;
        case AV_PIX_FMT_RGB555LE:
        case AV_PIX_FMT_RGB555BE:
        case AV_PIX_FMT_BGR555LE:
        case AV_PIX_FMT_BGR555BE: return 15;
        case AV_PIX_FMT_MONOWHITE:
        case AV_PIX_FMT_MONOBLACK: return 1;
        default: return 24;
    }
}

bool isMono(int format) { return format == AV_PIX_FMT_MONOWHITE || format == AV_PIX_FMT_MONOBLACK; }

int64_t saturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
    return a + b;
}

int64_t frameDurationOfRate(AVRational rate) {
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_rescale(kMediaTicksPerSecond, rate.den, rate.num);
}

// Where a frame's chroma samples sit across and down.
struct TChromaSiting {
    TChromaSite x = TChromaSite::First;
    TChromaSite y = TChromaSite::Between;
};

// A frame delay the GIF can carry: 1..65535 hundredths of a second.
constexpr double kMaxFrameDelayMs = 655'350;
constexpr int32_t kFallbackFrameDelayMs = 100;

// The delay in whole milliseconds (truncated) when it is a number a GIF
// frame can carry; faster than a millisecond counts as one.
std::optional<int32_t> frameDelayMs(double ms) {
    if (!std::isfinite(ms) || ms <= 0 || ms > kMaxFrameDelayMs) return std::nullopt;
    return std::max<int32_t>(1, static_cast<int32_t>(ms));
}

// A file's own delay where it makes sense, else the stream's average rate,
// else a tenth of a second: a rate of one frame in years is damage.
int32_t frameDelayOr(double ms, AVRational averageRate) {
    if (const auto delay = frameDelayMs(ms)) return *delay;
    if (averageRate.num > 0 && averageRate.den > 0)
        if (const auto delay = frameDelayMs(1000.0 * averageRate.den / averageRate.num)) return *delay;
    return kFallbackFrameDelayMs;
}

bool sizeAcceptable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
           width * height <= kMaxFramePixels;
}

}  // namespace

// --- The source ---

struct TFfmpegVideoSource::Impl {
    explicit Impl(TVideoTimeline kind) : timeline(kind) {}
    ~Impl() { finishReadAhead(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    TVideoOpenResult open(const std::function<std::unique_ptr<ByteInput>()>& makeInput, const std::string& name,
                          TVideoStreamInfo& info);
    bool readFrame(int32_t n, TRaster& frame);
    void setReadAhead(bool on) { m_readAhead = on; }
    void setCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    const TReadStatus& status() const { return m_status; }
    void noteFailure(TReadStatus status) { m_status = std::move(status); }
    void setConversion(TVideoConversion conversion);

private:
    void close();
    TVideoOpenResult openInput(const std::string& name, TVideoStreamInfo& info);
    TVideoOpenResult failOpen(TVideoOpenResult result, TReadStatus status);
    bool readNow(int32_t n, TRaster& frame);
    void startReadAhead(int32_t n);
    void takeNextPicture(TRaster& frame);
    void finishReadAhead();
    FormatPtr openFormat(ByteInput& in, AvioPtr& avio, const AVInputFormat* forced, const std::string& name,
                         int& code);
    bool pickVideoStream();
    bool openDecoder();
    bool setAviTimeline(const std::optional<AviStreamHeader>& header, TVideoStreamInfo& info);
    bool setMediaTimeline(TVideoStreamInfo& info);
    int64_t mediaDuration();
    int64_t scanVideoEnd();
    int64_t measureFrameDuration();

    int64_t targetOf(int32_t n) const;
    const AVFrame* frameShownAt(int64_t target);
    bool needsSeek(int64_t target) const;
    bool seekBefore(int64_t target);
    bool seekTo(int64_t timestamp, bool toStart);
    bool advance();
    bool decodeNext(AVFrame* out);
    void feedDecoder();
    int64_t stampOf(const AVFrame* frame);
    bool deliver(const AVFrame& source, TRaster& frame);
    bool convertToRgb(const AVFrame& source, TRaster& frame);
    bool convertAccurately(const AVFrame& source, TRaster& frame);
    const AVFrame* repackToPlanar(const AVFrame& source);
    void convertPlanar(const AVFrame& source, TChromaSiting siting, TRaster& frame);
    bool scaleInto(SwsContext* scaler, const AVFrame& source, TRaster& frame);
    void applyColourTags(const AVFrame& source);
    void copyMono(const AVFrame& source, TRaster& frame) const;

    TVideoTimeline timeline;
    const std::atomic<bool>* m_cancel = nullptr;
    TReadStatus m_status;
    std::function<std::unique_ptr<ByteInput>()> m_makeInput;
    std::unique_ptr<ByteInput> m_input;
    AvioPtr m_avio;
    FormatPtr m_format;
    CodecPtr m_codec;
    PacketPtr m_packet;
    FramePtr m_shown;  // the last frame at or before the last target
    FramePtr m_ahead;  // the frame after it, already decoded
    SwsPtr m_sws;
    std::vector<uint8_t> m_scratch;
    std::array<int, 5> m_colourKey{};  // size, format and colour tags the scaler was set up for
    TVideoConversion m_conversion = TVideoConversion::Fast;
    TYuvConverter m_yuv;
    std::array<std::vector<uint8_t>, 3> m_narrowed;  // planes of more than 8 bits brought down to 8
    FramePtr m_planar;                               // other YUV arrangements, repacked
    SwsPtr m_repackSws;
    SwsPtr m_accurateSws;  // for YUV layouts the converter does not take
    std::array<int, 6> m_accurateKey{};  // as m_colourKey, and the chroma siting
    AVStream* m_stream = nullptr;
    // Whether a seek to a time lands where the stamps say. MPEG program and
    // transport streams and raw streams stamp pictures after a seek
    // differently from a walk, so they are only ever rewound to the start.
    bool m_seekable = true;
    bool m_hasShown = false, m_hasAhead = false;
    int64_t m_shownStamp = 0, m_aheadStamp = 0;
    int64_t m_lastStamp = AV_NOPTS_VALUE;
    bool m_packetPending = false;
    int64_t m_wholeRawPicture = 0;  // bytes a raw picture needs; 0 for coded streams
    bool m_drained = false;  // the decoder has been told the input ended
    bool m_ended = false;    // and has given everything back
    bool m_failed = false;   // time out or fatal error in this request

    int64_t m_firstStamp = 0;
    int64_t m_frameTicks = 1;  // one frame in the stream's time base, at least 1
    int32_t m_frameCount = 0;
    AVRational m_aviFrameTime{1, 1};  // scale / rate
    int64_t m_stepTicks = 0;          // media step in 100-ns units

    // Read-ahead. While the worker runs it owns every member above and
    // m_nextPicture / m_nextOk; the caller's thread touches none of them
    // until it has waited for the worker.
    bool m_readAhead = false;
    TWorker m_worker;
    int32_t m_nextN = -1;  // the frame the worker was asked for
    bool m_nextOk = false;
    TRaster m_nextPicture;
    // The frame delivered before the worker moved the decoder on, so that
    // asking for it again needs no seek.
    FramePtr m_previous;
    int32_t m_previousN = -1;
};

void TFfmpegVideoSource::Impl::finishReadAhead() {
    // Bounded: the worker decodes under the same deadline and cancel flag
    // as a request.
    m_worker.Wait();
}

void TFfmpegVideoSource::Impl::close() {
    finishReadAhead();
    m_nextN = m_previousN = -1;
    m_previous.reset();
    m_sws.reset();
    m_accurateSws.reset();
    m_accurateKey = {};
    m_repackSws.reset();
    m_planar.reset();
    m_shown.reset();
    m_ahead.reset();
    m_packet.reset();
    m_codec.reset();
    m_format.reset();
    m_avio.reset();
    m_input.reset();
    m_stream = nullptr;
    m_hasShown = m_hasAhead = m_packetPending = m_drained = m_ended = m_failed = false;
    m_lastStamp = AV_NOPTS_VALUE;
    m_frameCount = 0;
    m_frameTicks = 1;
    m_colourKey = {};
}

FormatPtr TFfmpegVideoSource::Impl::openFormat(ByteInput& in, AvioPtr& avio, const AVInputFormat* forced,
                                               const std::string& name, int& code) {
    code = AVERROR(ENOMEM);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (!buffer) return nullptr;
    // Without a seek function FFmpeg reads a stream front to back.
    avio.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &in, readPacket, nullptr,
                                  in.seekable() ? seekInput : nullptr));
    if (!avio) {
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) return nullptr;
    context->pb = avio.get();
    // MPEG streams stamp only some pictures; without generated stamps the
    // decoder's guesses differ between a walk and a seek.
    context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_GENPTS;
    context->io_open = refuseNestedOpen;
    context->interrupt_callback.callback = interruptWhenStopped;
    context->interrupt_callback.opaque = &in;
    // On failure the context is freed and set to null.
    code = avformat_open_input(&context, name.c_str(), forced, nullptr);
    if (avStatus(code) != TAvStatus::Ok) return nullptr;
    return FormatPtr(context);
}

TVideoOpenResult TFfmpegVideoSource::Impl::open(const std::function<std::unique_ptr<ByteInput>()>& makeInput,
                                                const std::string& name, TVideoStreamInfo& info) {
    close();
    silenceFfmpeg();
    m_status = {};
    try {
        m_makeInput = makeInput;
        m_input = makeInput();
    } catch (const std::exception& e) {
        return failOpen(TVideoOpenResult::CannotOpen, ReadFailure(TReadError::CannotOpen, e.what()));
    }
    if (!m_input->openStatus.Ok()) return failOpen(TVideoOpenResult::CannotOpen, m_input->openStatus);
    m_input->cancel = m_cancel;
    m_input->deadline = Clock::now() + kOperationTimeLimit;
    const TVideoOpenResult result = openInput(name, info);
    if (result != TVideoOpenResult::Opened) return result;
    m_frameCount = info.FrameCount;
    return TVideoOpenResult::Opened;
}

// A stop (cancel or time) outranks whatever the library made of it, and is
// never taken for a file without video: the file was not read to its end.
TVideoOpenResult TFfmpegVideoSource::Impl::failOpen(TVideoOpenResult result, TReadStatus status) {
    const TReadError stop = m_input ? m_input->stopReason() : TReadError::None;
    close();
    if (stop != TReadError::None) {
        m_status = ReadFailure(stop);
        return TVideoOpenResult::CannotOpen;
    }
    m_status = std::move(status);
    return result;
}

TVideoOpenResult TFfmpegVideoSource::Impl::openInput(const std::string& name, TVideoStreamInfo& info) {
    using enum TVideoOpenResult;
    std::optional<AviStreamHeader> aviHeader;
    const AVInputFormat* forced = nullptr;
    if (timeline == TVideoTimeline::AviFrames) {
        // A stream cannot be rewound after the look at its header.
        if (m_input->seekable()) aviHeader = readAviStreamHeader(*m_input);
        forced = av_find_input_format("avi");
    }
    int code = 0;
    m_format = openFormat(*m_input, m_avio, forced, name, code);
    if (!m_format) return failOpen(CannotOpen, readStatusOf(code, *m_input, TReadError::CannotOpen));
    // Failing to settle every stream's parameters is not fatal; a stream
    // that needs them fails to open its decoder below.
    code = avformat_find_stream_info(m_format.get(), nullptr);
    if (avStatus(code) == TAvStatus::Stop || m_input->stopped())
        return failOpen(CannotOpen, readStatusOf(code, *m_input, TReadError::CannotOpen));
    if (!pickVideoStream()) return failOpen(NoVideo, ReadFailure(TReadError::Unsupported, "no video stream"));
    if (!openDecoder())
        return failOpen(NoVideo, ReadFailure(TReadError::Unsupported, "FFmpeg has no decoder for the video stream"));
    m_seekable = m_input->seekable() &&
                 !(m_format->iformat->flags & (AVFMT_TS_DISCONT | AVFMT_GENERIC_INDEX | AVFMT_NOTIMESTAMPS));
    m_packet.reset(av_packet_alloc());
    m_shown.reset(av_frame_alloc());
    m_ahead.reset(av_frame_alloc());
    if (!m_packet || !m_shown || !m_ahead) return failOpen(CannotOpen, ReadFailure(TReadError::TooLarge));
    // The first picture proves that frames can be delivered, and gives the
    // clock's origin and the decoded pixel format.
    if (!decodeNext(m_ahead.get()))
        return failOpen(NoVideo, ReadFailure(TReadError::Corrupt, "no picture of the video could be decoded"));
    m_hasAhead = true;
    m_aheadStamp = m_firstStamp = m_lastStamp;
    const bool ok = timeline == TVideoTimeline::AviFrames ? setAviTimeline(aviHeader, info) : setMediaTimeline(info);
    if (!ok || m_input->stopped())
        return failOpen(NoVideo, ReadFailure(TReadError::Corrupt, "the video states no usable length or frame rate"));
    return Opened;
}

namespace {
bool isTextArt(AVCodecID codec) {
    return codec == AV_CODEC_ID_ANSI || codec == AV_CODEC_ID_BINTEXT || codec == AV_CODEC_ID_XBIN ||
           codec == AV_CODEC_ID_IDF;
}
}  // namespace

bool TFfmpegVideoSource::Impl::pickVideoStream() {
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        // Cover art is a picture attached to audio, not a video.
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // FFmpeg claims text files by their names alone (.txt, .nfo, .bin
        // ...) and renders them as ANSI art; a text file is no video.
        if (isTextArt(stream->codecpar->codec_id)) continue;
        m_stream = stream;
        return stream->time_base.num > 0 && stream->time_base.den > 0;
    }
    return false;
}

// The bytes an uncompressed picture needs at the least (rows unpadded). The
// raw decoder takes a palette picture up to 1024 bytes short and fills the
// rest from beyond the packet, so shorter packets are dropped as damaged.
namespace {
int64_t wholeRawPictureBytes(const AVCodecParameters& p) {
    if (p.codec_id != AV_CODEC_ID_RAWVIDEO || p.width <= 0 || p.height <= 0) return 0;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.format));
    const int64_t bits = p.bits_per_coded_sample > 0 ? p.bits_per_coded_sample : format ? av_get_bits_per_pixel(format) : 0;
    return bits > 0 ? (int64_t{p.width} * bits + 7) / 8 * p.height : 0;
}
}  // namespace

bool TFfmpegVideoSource::Impl::openDecoder() {
    const AVCodecParameters* parameters = m_stream->codecpar;
    m_wholeRawPicture = wholeRawPictureBytes(*parameters);
    if ((parameters->width || parameters->height) && !sizeAcceptable(parameters->width, parameters->height))
        return false;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) return false;
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), parameters) < 0) return false;
    m_codec->pkt_timebase = m_stream->time_base;
    // The codec's own threads; our side stays on one thread. FFmpeg's
    // automatic count is one more than the cores, and with read-ahead those
    // threads would compete with the caller's work on each frame.
    m_codec->thread_count = m_readAhead ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) : 0;
    m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    return avcodec_open2(m_codec.get(), decoder, nullptr) >= 0;
}

bool TFfmpegVideoSource::Impl::setAviTimeline(const std::optional<AviStreamHeader>& header, TVideoStreamInfo& info) {
    AviStreamHeader h;
    if (header) h = *header;
    else h = {static_cast<uint32_t>(m_stream->time_base.num), static_cast<uint32_t>(m_stream->time_base.den),
              static_cast<uint32_t>(std::clamp<int64_t>(m_stream->nb_frames, 0, UINT32_MAX))};
    // The delay and the frame times divide by these.
    if (h.scale == 0 || h.rate == 0 || h.length == 0 || h.scale > INT32_MAX || h.rate > INT32_MAX) return false;
    m_aviFrameTime = AVRational{static_cast<int>(h.scale), static_cast<int>(h.rate)};
    m_frameTicks = std::max<int64_t>(1, av_rescale_q(1, m_aviFrameTime, m_stream->time_base));
    info.FrameCount = static_cast<int32_t>(std::min<uint32_t>(h.length, INT32_MAX));
    info.DelayMs = frameDelayOr(1000.0 / (static_cast<double>(h.rate) / static_cast<double>(h.scale)),
                                m_stream->avg_frame_rate);
    info.BitCount = bitCountOfFormat(m_ahead->format);
    info.FrameTimeNum = h.scale;
    info.FrameTimeDen = h.rate;
    return true;
}

bool TFfmpegVideoSource::Impl::setMediaTimeline(TVideoStreamInfo& info) {
    const int64_t duration = mediaDuration();
    if (duration <= 0) return false;
    int64_t step = frameDurationOfRate(m_stream->avg_frame_rate);
    if (step <= 0) step = frameDurationOfRate(m_stream->r_frame_rate);
    if (step <= 0) step = measureFrameDuration();
    if (step <= 0) step = duration;
    m_stepTicks = step;
    m_frameTicks = std::max<int64_t>(1, av_rescale_q(step, kMediaTimeBase, m_stream->time_base));
    // A container that counts its frames gives the count; otherwise the
    // duration is cut into steps of one frame.
    const int64_t count = m_stream->nb_frames > 0 ? m_stream->nb_frames : duration / step;
    if (count <= 0) return false;
    info.FrameCount = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    info.DelayMs = frameDelayOr(static_cast<double>(duration) / 10000.0 / info.FrameCount, m_stream->avg_frame_rate);
    // What a player hands over is always 24-bit.
    info.BitCount = 24;
    info.FrameTimeNum = step;
    info.FrameTimeDen = kMediaTicksPerSecond;
    return true;
}

// The video stream's own length where the container states it; a length
// that FFmpeg could only estimate (MPEG program and transport streams, raw
// streams) is measured from the packets' time stamps instead.
int64_t TFfmpegVideoSource::Impl::mediaDuration() {
    int64_t duration = 0;
    if (m_stream->duration > 0) duration = av_rescale_q(m_stream->duration, m_stream->time_base, kMediaTimeBase);
    else if (m_format->duration > 0) duration = av_rescale_q(m_format->duration, AV_TIME_BASE_Q, kMediaTimeBase);
    if (m_format->duration_estimation_method != AVFMT_DURATION_FROM_STREAM || duration <= 0) {
        const int64_t measured = scanVideoEnd();
        if (measured > 0) duration = measured;
    }
    return std::max<int64_t>(duration, 0);
}

// Reads every packet of the video stream, without decoding, through a
// second reader so that the first keeps its place. A stream has no second
// reader: its length stays the one FFmpeg estimated.
int64_t TFfmpegVideoSource::Impl::scanVideoEnd() {
    if (!m_input->seekable()) return 0;
    std::unique_ptr<ByteInput> input;
    try {
        input = m_makeInput();
    } catch (const std::exception&) {
        return 0;
    }
    if (!input->openStatus.Ok()) return 0;
    input->deadline = m_input->deadline;
    input->cancel = m_input->cancel;
    AvioPtr avio;
    int code = 0;
    FormatPtr format = openFormat(*input, avio, m_format->iformat, m_format->url ? m_format->url : "", code);
    PacketPtr packet(av_packet_alloc());
    if (!format || !packet) return 0;
    int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
    AVRational timeBase = m_stream->time_base;
    while (avStatus(av_read_frame(format.get(), packet.get())) == TAvStatus::Ok) {
        if (packet->stream_index == m_stream->index && format->streams[packet->stream_index]->codecpar->codec_type ==
                                                           AVMEDIA_TYPE_VIDEO) {
            timeBase = format->streams[packet->stream_index]->time_base;
            // Decode stamps run evenly where presentation stamps are sparse
            // (MPEG streams stamp few packets); both span the same length.
            const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (stamp != AV_NOPTS_VALUE) {
                const int64_t length = packet->duration > 0 ? packet->duration : 0;
                first = first == AV_NOPTS_VALUE ? stamp : std::min(first, stamp);
                end = end == AV_NOPTS_VALUE ? saturatingAdd(stamp, length)
                                            : std::max(end, saturatingAdd(stamp, length));
            }
        }
        av_packet_unref(packet.get());
    }
    if (first == AV_NOPTS_VALUE || end <= first || input->stopped()) return 0;
    return av_rescale_q(end - first, timeBase, kMediaTimeBase);
}

// For a stream that states no frame rate: the distance between the first
// two distinct time stamps, over a bounded number of frames.
int64_t TFfmpegVideoSource::Impl::measureFrameDuration() {
    for (int i = 0; i < kFrameDurationProbeFrames && !m_ended; ++i) {
        if (!advance()) break;
        if (m_hasAhead && m_aheadStamp > m_firstStamp)
            return av_rescale_q(m_aheadStamp - m_firstStamp, m_stream->time_base, kMediaTimeBase);
    }
    return 0;
}

// --- Finding the frame shown at a time ---

int64_t TFfmpegVideoSource::Impl::targetOf(int32_t n) const {
    int64_t offset = 0;
    if (timeline == TVideoTimeline::AviFrames) {
        offset = av_rescale_q_rnd(n, m_aviFrameTime, m_stream->time_base, AV_ROUND_DOWN);
    } else {
        // n * step stays below the duration, since n is below the count.
        const int64_t at = static_cast<int64_t>(n) * m_stepTicks + m_stepTicks / 2;
        offset = av_rescale_q_rnd(at, kMediaTimeBase, m_stream->time_base, AV_ROUND_DOWN);
    }
    return saturatingAdd(m_firstStamp, offset);
}

int64_t TFfmpegVideoSource::Impl::stampOf(const AVFrame* frame) {
    int64_t stamp = frame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = m_lastStamp == AV_NOPTS_VALUE ? 0 : saturatingAdd(m_lastStamp, m_frameTicks);
    // Later frames never go back in time, or "the frame shown at t" would
    // have no single answer.
    else if (m_lastStamp != AV_NOPTS_VALUE && stamp <= m_lastStamp)
        stamp = saturatingAdd(m_lastStamp, 1);
    m_lastStamp = stamp;
    return stamp;
}

// The next picture out of the decoder, feeding it packets as it asks.
bool TFfmpegVideoSource::Impl::decodeNext(AVFrame* out) {
    while (!m_ended) {
        if (m_failed || m_input->stopped()) {
            m_failed = true;
            return false;
        }
        const TAvStatus received = avStatus(avcodec_receive_frame(m_codec.get(), out));
        if (received == TAvStatus::Ok) {
            if (!sizeAcceptable(out->width, out->height)) {
                av_frame_unref(out);
                continue;
            }
            stampOf(out);
            return true;
        }
        if (received == TAvStatus::End || received == TAvStatus::Stop) {
            m_ended = true;
            m_failed = m_failed || received == TAvStatus::Stop;
            return false;
        }
        // The decoder wants input, or one picture failed to decode: a
        // damaged packet costs that picture only.
        feedDecoder();
    }
    return false;
}

// Sends the stream's next packet, or the request to flush once the input
// has ended. A packet the decoder cannot take yet is kept for the next call.
void TFfmpegVideoSource::Impl::feedDecoder() {
    if (m_drained) {
        m_ended = true;
        return;
    }
    if (!m_packetPending) {
        const TAvStatus read = avStatus(av_read_frame(m_format.get(), m_packet.get()));
        if (read == TAvStatus::Again) return;
        if (read != TAvStatus::Ok) {
            m_failed = read == TAvStatus::Stop;
            avcodec_send_packet(m_codec.get(), nullptr);
            m_drained = true;
            return;
        }
        // An empty packet (a dropped AVI frame) would tell the decoder that
        // the input ended.
        if (m_packet->stream_index != m_stream->index || m_packet->size <= 0 || m_packet->size < m_wholeRawPicture) {
            av_packet_unref(m_packet.get());
            return;
        }
        m_packetPending = true;
    }
    const TAvStatus sent = avStatus(avcodec_send_packet(m_codec.get(), m_packet.get()));
    if (sent == TAvStatus::Again) return;
    m_packetPending = false;
    av_packet_unref(m_packet.get());
    m_failed = sent == TAvStatus::Stop;
}

// Moves one frame on: the frame ahead becomes the one shown.
bool TFfmpegVideoSource::Impl::advance() {
    if (!m_hasAhead) return false;
    std::swap(m_shown, m_ahead);
    av_frame_unref(m_ahead.get());
    m_hasShown = true;
    m_shownStamp = m_aheadStamp;
    m_hasAhead = decodeNext(m_ahead.get());
    if (m_hasAhead) m_aheadStamp = m_lastStamp;
    return true;
}

bool TFfmpegVideoSource::Impl::needsSeek(int64_t target) const {
    if (m_hasShown && target < m_shownStamp) return true;
    if (!m_hasShown && !m_hasAhead) return true;
    const int64_t position = m_hasAhead ? m_aheadStamp : m_shownStamp;
    if (target <= position || !m_seekable) return false;
    const int64_t framesAhead = (target - position) / m_frameTicks;
    if (avformat_index_get_entries_count(m_stream) > 0) {
        if (framesAhead < kSeekGainFrames) return false;
        const AVIndexEntry* key =
            avformat_index_get_entry_from_timestamp(m_stream, target, AVSEEK_FLAG_BACKWARD);
        return key && key->timestamp > position + kSeekGainFrames * m_frameTicks;
    }
    return framesAhead > kSeekGainFramesWithoutIndex;
}

bool TFfmpegVideoSource::Impl::seekTo(int64_t timestamp, bool toStart) {
    int result = -1;
    // Formats whose stamps cannot be trusted after a seek go back to their
    // first byte, where a fresh open starts too.
    if (toStart && !m_seekable) result = avformat_seek_file(m_format.get(), -1, 0, 0, 0, AVSEEK_FLAG_BYTE);
    if (toStart && avStatus(result) != TAvStatus::Ok)
        result = avformat_seek_file(m_format.get(), m_stream->index, INT64_MIN, timestamp, timestamp, 0);
    if (!toStart) result = av_seek_frame(m_format.get(), m_stream->index, timestamp, AVSEEK_FLAG_BACKWARD);
    if (avStatus(result) != TAvStatus::Ok) return false;
    avcodec_flush_buffers(m_codec.get());
    av_packet_unref(m_packet.get());
    av_frame_unref(m_shown.get());
    av_frame_unref(m_ahead.get());
    m_hasShown = m_hasAhead = m_packetPending = m_drained = m_ended = false;
    m_lastStamp = AV_NOPTS_VALUE;
    // Pictures before the first key frame lean on frames the seek skipped
    // (open groups of pictures); a decode from the start shows them whole.
    while ((m_hasAhead = decodeNext(m_ahead.get())) && !toStart && !m_ahead->key_frame) {
        av_frame_unref(m_ahead.get());
        m_lastStamp = AV_NOPTS_VALUE;
    }
    if (m_hasAhead) m_aheadStamp = m_lastStamp;
    return m_hasAhead;
}

// To the key frame before the target, then forward. A demuxer that lands
// after the target (inexact seeking without an index, or a key frame whose
// leading pictures come first) gets earlier tries, the last from the start.
bool TFfmpegVideoSource::Impl::seekBefore(int64_t target) {
    if (!m_seekable) return seekTo(m_firstStamp, true) && m_aheadStamp <= target;
    for (int64_t backSeconds : kSeekBackoffSeconds) {
        const int64_t back = av_rescale_q(backSeconds, AVRational{1, 1}, m_stream->time_base);
        const int64_t at = std::max(saturatingAdd(target, -back), m_firstStamp);
        if (seekTo(at, false) && m_aheadStamp <= target) return true;
        if (m_failed || at == m_firstStamp) break;
    }
    if (m_failed) return false;
    return seekTo(m_firstStamp, true) && m_aheadStamp <= target;
}

const AVFrame* TFfmpegVideoSource::Impl::frameShownAt(int64_t target) {
    target = std::max(target, m_firstStamp);
    if (needsSeek(target) && !seekBefore(target)) return nullptr;
    while (m_hasAhead && m_aheadStamp <= target) advance();
    if (m_failed || !m_hasShown) return nullptr;
    // Past the last picture of the file: a truncated or over-long clip has
    // no frame there.
    if (!m_hasAhead && target >= saturatingAdd(m_shownStamp, m_frameTicks)) return nullptr;
    return m_shown.get();
}

// --- Handing a frame over ---

namespace {

// Decoders copy colour tags from the stream unchecked, so such a field can
// hold a number its enum does not have; it is read as the integer it is.
template <typename Enum>
int tagValue(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// CIE XYZ (digital cinema) is neither RGB nor YUV; it has no chroma.
bool isYuv(const AVPixFmtDescriptor* format) {
    return format && !(format->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && format->nb_components >= 3 &&
           std::strncmp(format->name, "xyz", 3) != 0;
}

bool isJpegLayout(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ411P;
}

// The bits per sample of a planar YUV layout TYuvConverter can take: one
// plane each for Y, U and V, chroma halved at most, samples of 8 bits (as
// they are) or of 9 to 16 bits in 16-bit words (brought down to 8); 0 for
// any other layout. The alpha plane of the yuva ones is dropped, as the
// scaler drops it.
int planarYuvDepth(const AVPixFmtDescriptor* format) {
    if (!isYuv(format) || !(format->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (format->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT)) || format->log2_chroma_w > 1 ||
        format->log2_chroma_h > 1)
        return 0;
    const int depth = format->comp[0].depth;
    if (depth < 8 || depth > 16) return 0;
    for (int i = 0; i < 3; ++i) {
        const AVComponentDescriptor& c = format->comp[i];
        if (c.plane != i || c.depth != depth || c.shift != 0 || c.offset != 0 || c.step != (depth > 8 ? 2 : 1))
            return 0;
    }
    return depth;
}

// Wide samples rounded to 8 bits; values beyond the depth (damaged data)
// become 255.
void narrowPlane(const uint8_t* from, ptrdiff_t stride, int32_t width, int32_t height, int depth, bool bigEndian,
                 std::vector<uint8_t>& to) {
    const int shift = depth - 8;
    const int half = shift > 0 ? 1 << (shift - 1) : 0;
    const int high = bigEndian ? 0 : 1;
    to.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = from + static_cast<ptrdiff_t>(y) * stride;
        uint8_t* out = to.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const int sample = row[2 * x + high] << 8 | row[2 * x + 1 - high];
            out[x] = static_cast<uint8_t>(std::min((sample + half) >> shift, 255));
        }
    }
}

// The planar layout holding the same samples as a YUV layout that
// arranges them otherwise (chroma interleaved, pixels packed); none where
// chroma is thinned by more than half.
AVPixelFormat planarTwinOf(const AVPixFmtDescriptor* format) {
    if (!isYuv(format) || format->log2_chroma_w > 1 || format->log2_chroma_h > 1) return AV_PIX_FMT_NONE;
    const bool halfWidth = format->log2_chroma_w, halfHeight = format->log2_chroma_h;
    if (format->comp[0].depth <= 8) {
        if (halfWidth) return halfHeight ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P;
        return halfHeight ? AV_PIX_FMT_YUV440P : AV_PIX_FMT_YUV444P;
    }
    if (halfWidth) return halfHeight ? AV_PIX_FMT_YUV420P16 : AV_PIX_FMT_YUV422P16;
    return halfHeight ? AV_PIX_FMT_NONE : AV_PIX_FMT_YUV444P16;
}

// Untagged matrices are swscale's default (BT.601), as players take them.
const int* coefficientsOf(const AVFrame& source) {
    const int colourSpace = tagValue(source.colorspace);
    const bool untagged = colourSpace == AVCOL_SPC_UNSPECIFIED || colourSpace == AVCOL_SPC_RGB;
    return sws_getCoefficients(untagged ? SWS_CS_DEFAULT : colourSpace);
}

bool isFullRange(const AVFrame& source) {
    const int range = tagValue(source.color_range);
    return range == AVCOL_RANGE_UNSPECIFIED ? isJpegLayout(source.format) : range == AVCOL_RANGE_JPEG;
}

void setColourTags(SwsContext* scaler, const AVFrame& source) {
    int* inverse = nullptr;
    int* table = nullptr;
    int sourceRange = 0, targetRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler, &inverse, &sourceRange, &table, &targetRange, &brightness, &contrast,
                                 &saturation) < 0)
        return;
    sws_setColorspaceDetails(scaler, coefficientsOf(source), isFullRange(source), table, targetRange, brightness,
                             contrast, saturation);
}

// Untagged streams are sited as their codec's standard sites them: JPEG,
// MPEG-1, H.261 and H.263 midway between two luma samples, the rest
// (MPEG-2, MPEG-4, H.264, HEVC ...) on the left one; vertically midway.
bool sitesMidway(AVCodecID codec, int format) {
    switch (codec) {
        case AV_CODEC_ID_MJPEG:
        case AV_CODEC_ID_MJPEGB:
        case AV_CODEC_ID_JPEGLS:
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_H261:
        case AV_CODEC_ID_H263:
        case AV_CODEC_ID_H263I:
        case AV_CODEC_ID_H263P:
        case AV_CODEC_ID_FLV1:
        case AV_CODEC_ID_THEORA: return true;
        default: return isJpegLayout(format);
    }
}

TChromaSiting chromaSitingOf(const AVFrame& source, AVCodecID codec) {
    using enum TChromaSite;
    switch (tagValue(source.chroma_location)) {
        case AVCHROMA_LOC_LEFT: return {First, Between};
        case AVCHROMA_LOC_CENTER: return {Between, Between};
        case AVCHROMA_LOC_TOPLEFT: return {First, First};
        case AVCHROMA_LOC_TOP: return {Between, First};
        case AVCHROMA_LOC_BOTTOMLEFT: return {First, Second};
        case AVCHROMA_LOC_BOTTOM: return {Between, Second};
        default: return {sitesMidway(codec, source.format) ? Between : First, Between};
    }
}

// swscale's exact path: chroma brought to every pixel from where it is
// sited, before and after the matrix, rounded accurately.
SwsContext* makeExactScaler(const AVFrame& source, TChromaSiting siting) {
    SwsContext* scaler = sws_alloc_context();
    if (!scaler) return nullptr;
    // In 256ths of a luma pixel.
    const auto position = [](TChromaSite site) { return int64_t{128} * static_cast<int>(site); };
    const std::pair<const char*, int64_t> options[] = {
        {"srcw", source.width},
        {"srch", source.height},
        {"src_format", source.format},
        {"dstw", source.width},
        {"dsth", source.height},
        {"dst_format", AV_PIX_FMT_BGR24},
        {"sws_flags", SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND},
        {"src_h_chr_pos", position(siting.x)},
        {"src_v_chr_pos", position(siting.y)},
    };
    bool ok = true;
    for (const auto& [name, value] : options) ok = ok && av_opt_set_int(scaler, name, value, 0) >= 0;
    if (!ok || sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

}  // namespace

void TFfmpegVideoSource::Impl::setConversion(TVideoConversion conversion) {
    finishReadAhead();
    // A picture read ahead was converted the other way.
    if (conversion != m_conversion) m_nextN = -1;
    m_conversion = conversion;
}

// Follows the colours a YUV stream is tagged with, as players do; the
// tables are rebuilt only when the tags change.
void TFfmpegVideoSource::Impl::applyColourTags(const AVFrame& source) {
    if (!isYuv(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.format)))) return;
    const int colourSpace = tagValue(source.colorspace), range = tagValue(source.color_range);
    // The cached scaler is replaced exactly when size or format change.
    const std::array<int, 5> key{source.width, source.height, source.format, colourSpace, range};
    if (key == m_colourKey) return;
    m_colourKey = key;
    setColourTags(m_sws.get(), source);
}

void TFfmpegVideoSource::Impl::copyMono(const AVFrame& source, TRaster& frame) const {
    const size_t rowBytes = frame.RowBytes();
    const bool invert = source.format == AV_PIX_FMT_MONOWHITE;
    const int spare = (8 - source.width % 8) % 8;
    const auto lastMask = static_cast<uint8_t>(0xFF << spare);
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* from = source.data[0] + static_cast<ptrdiff_t>(y) * source.linesize[0];
        uint8_t* to = frame.Scanline(y);
        for (size_t i = 0; i < rowBytes; ++i) to[i] = invert ? static_cast<uint8_t>(~from[i]) : from[i];
        to[rowBytes - 1] &= lastMask;
    }
}

bool TFfmpegVideoSource::Impl::convertToRgb(const AVFrame& source, TRaster& frame) {
    if (m_conversion == TVideoConversion::Accurate &&
        isYuv(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.format))))
        return convertAccurately(source, frame);
    const int w = source.width, h = source.height;
    m_sws.reset(sws_getCachedContext(m_sws.release(), w, h, static_cast<AVPixelFormat>(source.format), w, h,
                                     AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_sws) return false;
    applyColourTags(source);
    return scaleInto(m_sws.get(), source, frame);
}

bool TFfmpegVideoSource::Impl::convertAccurately(const AVFrame& source, TRaster& frame) {
    const TChromaSiting siting = chromaSitingOf(source, m_stream->codecpar->codec_id);
    const bool planarAlready = planarYuvDepth(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.format)));
    if (const AVFrame* planar = planarAlready ? &source : repackToPlanar(source)) {
        convertPlanar(*planar, siting, frame);
        return true;
    }
    const int sites = 3 * static_cast<int>(siting.x) + static_cast<int>(siting.y);
    const std::array<int, 6> key{source.width, source.height, source.format, tagValue(source.colorspace),
                                 tagValue(source.color_range), sites};
    if (key != m_accurateKey || !m_accurateSws) {
        m_accurateKey = {};
        m_accurateSws.reset(makeExactScaler(source, siting));
        if (!m_accurateSws) return false;
        setColourTags(m_accurateSws.get(), source);
        m_accurateKey = key;
    }
    return scaleInto(m_accurateSws.get(), source, frame);
}

// The samples moved, not converted: the tags and the siting stay the
// source's.
const AVFrame* TFfmpegVideoSource::Impl::repackToPlanar(const AVFrame& source) {
    const AVPixelFormat twin = planarTwinOf(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.format)));
    if (twin == AV_PIX_FMT_NONE) return nullptr;
    if (!m_planar) m_planar.reset(av_frame_alloc());
    if (!m_planar) return nullptr;
    if (m_planar->width != source.width || m_planar->height != source.height || m_planar->format != twin) {
        av_frame_unref(m_planar.get());
        m_planar->width = source.width;
        m_planar->height = source.height;
        m_planar->format = twin;
        if (av_frame_get_buffer(m_planar.get(), 0) < 0) {
            av_frame_unref(m_planar.get());
            return nullptr;
        }
    }
    m_repackSws.reset(sws_getCachedContext(m_repackSws.release(), source.width, source.height,
                                           static_cast<AVPixelFormat>(source.format), source.width, source.height, twin,
                                           SWS_POINT, nullptr, nullptr, nullptr));
    if (!m_repackSws || sws_scale(m_repackSws.get(), source.data, source.linesize, 0, source.height, m_planar->data,
                                  m_planar->linesize) != source.height)
        return nullptr;
    m_planar->colorspace = source.colorspace;
    m_planar->color_range = source.color_range;
    return m_planar.get();
}

void TFfmpegVideoSource::Impl::convertPlanar(const AVFrame& source, TChromaSiting siting, TRaster& frame) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.format));
    const int depth = planarYuvDepth(format);
    TYuvPicture picture;
    picture.width = source.width;
    picture.height = source.height;
    picture.chromaShiftX = format->log2_chroma_w;
    picture.chromaShiftY = format->log2_chroma_h;
    picture.siteX = siting.x;
    picture.siteY = siting.y;
    for (int i = 0; i < 3; ++i) {
        picture.planes[i] = source.data[i];
        picture.strides[i] = source.linesize[i];
        if (depth == 8) continue;
        const int32_t w = i ? -((-source.width) >> picture.chromaShiftX) : source.width;
        const int32_t h = i ? -((-source.height) >> picture.chromaShiftY) : source.height;
        narrowPlane(source.data[i], source.linesize[i], w, h, depth, format->flags & AV_PIX_FMT_FLAG_BE,
                    m_narrowed[i]);
        picture.planes[i] = m_narrowed[i].data();
        picture.strides[i] = w;
    }
    const int* c = coefficientsOf(source);
    m_yuv.Convert(picture, MakeYuvMatrix(TYuvCoefficients{c[0], c[1], c[2], c[3]}, isFullRange(source)), frame);
}

bool TFfmpegVideoSource::Impl::scaleInto(SwsContext* scaler, const AVFrame& source, TRaster& frame) {
    const int w = source.width, h = source.height;
    // swscale's vector code converts whole groups of 8 pixels and skips a
    // ragged end unless the row has room for it: such rows go through a
    // wider buffer.
    const bool direct = w % 8 == 0;
    const int stride = direct ? static_cast<int>(frame.RowBytes()) : ((w + 15) / 16 * 16 * 3 + 63) / 64 * 64;
    uint8_t* target = nullptr;
    if (direct) {
        target = frame.Scanline(0);
    } else {
        m_scratch.resize(static_cast<size_t>(stride) * static_cast<size_t>(h + 1));
        target = m_scratch.data();
    }
    uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    if (sws_scale(scaler, source.data, source.linesize, 0, h, planes, strides) != h) return false;
    if (!direct)
        for (int y = 0; y < h; ++y)
            std::memcpy(frame.Scanline(y), target + static_cast<ptrdiff_t>(y) * stride, frame.RowBytes());
    return true;
}

bool TFfmpegVideoSource::Impl::deliver(const AVFrame& source, TRaster& frame) {
    const bool mono = timeline == TVideoTimeline::AviFrames && isMono(source.format);
    const TPixelLayout layout = mono ? px1g : px24RGB;
    // The caller's buffer is reused when it already has the shape.
    if (frame.Width() != source.width || frame.Height() != source.height || frame.PixelLayout() != layout ||
        frame.HasAlphaChannel() || frame.PaletteLength() > 0)
        frame.Allocate(source.width, source.height, layout);
    if (mono) {
        copyMono(source, frame);
        return true;
    }
    return convertToRgb(source, frame);
}

bool TFfmpegVideoSource::Impl::readNow(int32_t n, TRaster& frame) {
    m_input->deadline = Clock::now() + kOperationTimeLimit;
    m_failed = false;
    const AVFrame* shown = frameShownAt(targetOf(n));
    return shown && deliver(*shown, frame);
}

bool TFfmpegVideoSource::Impl::readFrame(int32_t n, TRaster& frame) {
    if (!m_format || n < 0 || n >= m_frameCount) {
        m_status = ReadFailure(m_format ? TReadError::NoFrame : TReadError::CannotOpen);
        return false;
    }
    finishReadAhead();
    m_status = {};
    bool ok = false;
    if (n == m_previousN) {
        ok = deliver(*m_previous, frame);
    } else if (n == m_nextN && m_nextOk) {
        // The picture is handed over, not copied: asking for it again
        // decodes it again (the decoder still shows it).
        takeNextPicture(frame);
        m_nextN = -1;
        ok = true;
    } else {
        // Anything else, or a read-ahead that failed, decodes as if there
        // had been none: the decoder's state is one a request could leave.
        m_nextN = m_previousN = -1;
        m_previous.reset();
        ok = readNow(n, frame);
    }
    if (!ok) {
        const TReadError stop = m_input->stopReason();
        // The caller names the frame.
        m_status = ReadFailure(stop != TReadError::None ? stop : TReadError::Corrupt);
        return false;
    }
    if (n != m_previousN && m_readAhead && n + 1 < m_frameCount) startReadAhead(n);
    return true;
}

// The caller's buffer becomes the worker's next target; it is given the
// picture's shape here, since memory allocated on the worker's thread and
// freed on the caller's costs page faults every frame.
void TFfmpegVideoSource::Impl::takeNextPicture(TRaster& frame) {
    const TBlackWhiteMethod method = frame.BlackWhiteMethod;
    std::swap(frame, m_nextPicture);
    frame.BlackWhiteMethod = method;
    if (m_nextPicture.Width() != frame.Width() || m_nextPicture.Height() != frame.Height() ||
        m_nextPicture.PixelLayout() != frame.PixelLayout() || m_nextPicture.HasAlphaChannel() ||
        m_nextPicture.PaletteLength() > 0)
        m_nextPicture.Allocate(frame.Width(), frame.Height(), frame.PixelLayout());
}

// Called with the decoder showing frame n.
void TFfmpegVideoSource::Impl::startReadAhead(int32_t n) {
    m_nextN = m_previousN = -1;
    if (!m_hasShown) return;
    if (!m_previous) m_previous.reset(av_frame_alloc());
    if (!m_previous) return;
    av_frame_unref(m_previous.get());
    if (av_frame_ref(m_previous.get(), m_shown.get()) < 0) return;
    m_previousN = n;
    m_nextN = n + 1;
    m_nextOk = false;
    const bool started = m_worker.Run([this] {
        try {
            m_nextOk = readNow(m_nextN, m_nextPicture);
        } catch (...) {
            m_nextOk = false;
        }
    });
    if (!started) m_nextN = -1;
}

// --- Public face ---

TFfmpegVideoSource::TFfmpegVideoSource(TVideoTimeline timeline) : m_impl(std::make_unique<Impl>(timeline)) {}

TFfmpegVideoSource::~TFfmpegVideoSource() = default;

TVideoOpenResult TFfmpegVideoSource::Open(const std::filesystem::path& fileName, TVideoStreamInfo& info) {
    try {
        const std::u8string name = fileName.u8string();
        return m_impl->open([fileName] { return std::make_unique<ByteInput>(fileName); },
                            std::string(name.begin(), name.end()), info);
    } catch (const std::exception& e) {
        m_impl->noteFailure(ReadFailure(TReadError::CannotOpen, e.what()));
        return TVideoOpenResult::CannotOpen;
    }
}

TVideoOpenResult TFfmpegVideoSource::OpenMemory(std::span<const std::byte> bytes, TVideoStreamInfo& info) {
    try {
        return m_impl->open([bytes] { return std::make_unique<ByteInput>(bytes); }, std::string(), info);
    } catch (const std::exception&) {
        return TVideoOpenResult::CannotOpen;
    }
}

void TFfmpegVideoSource::SetReadAhead(bool on) { m_impl->setReadAhead(on); }

void TFfmpegVideoSource::SetConversion(TVideoConversion conversion) { m_impl->setConversion(conversion); }

void TFfmpegVideoSource::SetCancelFlag(const std::atomic<bool>* cancel) { m_impl->setCancelFlag(cancel); }

TReadStatus TFfmpegVideoSource::Status() const { return m_impl->status(); }

bool TFfmpegVideoSource::ReadFrame(int32_t n, TRaster& frame) {
    try {
        return m_impl->readFrame(n, frame);
    } catch (const std::exception& e) {
        m_impl->noteFailure(ReadFailure(TReadError::TooLarge, e.what()));
        return false;
    }
}

std::unique_ptr<TVideoFrameSource> MakeFfmpegAviSource() {
    return std::make_unique<TFfmpegVideoSource>(TVideoTimeline::AviFrames);
}

std::unique_ptr<TVideoFrameSource> MakeFfmpegMediaSource() {
    return std::make_unique<TFfmpegVideoSource>(TVideoTimeline::MediaSteps);
}

}  // namespace loopsmith
