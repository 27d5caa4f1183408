#pragma once
// Writes that fail: a real one without root (a file-size limit) and a
// stream that fails like a full disk at a chosen byte.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/gif_animation_writer.h"
#include "util/stream.h"

namespace loopsmith::test {

// `frames` photo-like frames of w x h, the animation a failed write must leave as it was.
void AddPhotoFrames(TGifAnimationWriter& writer, int32_t w, int32_t h, uint32_t frames);

// While it lives, writes to regular files past `bytes` fail with EFBIG
// ("File too large") instead of raising SIGXFSZ. The limit is the whole
// process's: make the files the test needs first.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(uint64_t bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    uint64_t m_soft = 0;
    void (*m_signal)(int) = nullptr;
};

// Stores into memory until `budget` bytes are written, then fails as a full
// disk does (EFileError, "No space left on device"); with `failFlush` its
// Flush and Close fail too.
class TFailingStream final : public TStream {
public:
    TFailingStream(size_t budget, bool failFlush) : m_budget(budget), m_failFlush(failFlush) {}
    size_t Read(void* buffer, size_t count) override { return m_bytes.Read(buffer, count); }
    size_t Write(const void* buffer, size_t count) override;
    using TStream::Write;
    int64_t Position() const override { return m_bytes.Position(); }
    void Seek(int64_t position) override { m_bytes.Seek(position); }
    int64_t Size() const override { return m_bytes.Size(); }
    bool SetSize(int64_t size) override { return m_bytes.SetSize(size); }
    void Flush() override;
    const std::vector<uint8_t>& bytes() const { return m_bytes.bytes(); }

private:
    TMemoryStream m_bytes;
    size_t m_budget;
    bool m_failFlush;
};

}  // namespace loopsmith::test
