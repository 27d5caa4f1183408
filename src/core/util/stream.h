#pragma once
// Byte streams for the codecs: a file or a memory buffer behind one small
// interface with a position, so readers and writers need no file to run.
// Thread-safe: distinct streams may be used on different threads at once; one stream serves one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace loopsmith {

// The one error the I/O layer raises: a file that cannot be opened, created
// or written, with the system's reason ("No space left on device"). Codecs
// themselves report a failed read through their abort flag.
class EFileError : public std::runtime_error {
public:
    EFileError(std::filesystem::path path, const std::string& reason);
    const std::filesystem::path& path() const { return m_path; }
    // The reason alone, without the path.
    const std::string& reason() const { return m_reason; }

private:
    std::filesystem::path m_path;
    std::string m_reason;
};

class TStream {
public:
    virtual ~TStream() = default;
    // Both return the number of bytes actually moved; a short read is the
    // end of the data. A stream on a file raises EFileError for a write it
    // cannot complete; a short write count is how other streams fail.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual int64_t Position() const = 0;
    virtual void Seek(int64_t position) = 0;
    virtual int64_t Size() const = 0;
    // Cuts or extends the stream to exactly `size` bytes.
    virtual bool SetSize(int64_t size) = 0;
    // Puts what was written on the disk and waits until it is there, so a
    // crash right after cannot leave the file empty. Raises EFileError.
    virtual void Flush() {}
    // Flush, then lets the file go; raises EFileError when its last bytes
    // cannot be stored. Nothing may be done with the stream after it.
    virtual void Close() { Flush(); }

    // The whole stream's bytes when it lives in memory, so readers can walk
    // it without copying; empty for other streams.
    virtual std::span<const uint8_t> Contents() const { return {}; }

    int ReadByte();  // -1 at the end
    size_t Write(std::span<const uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
};

class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    using TStream::Write;
    int64_t Position() const override { return static_cast<int64_t>(m_position); }
    void Seek(int64_t position) override;
    int64_t Size() const override { return static_cast<int64_t>(m_bytes.size()); }
    bool SetSize(int64_t size) override;
    std::span<const uint8_t> Contents() const override { return m_bytes; }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
};

enum class TFileMode { Read, Create, ReadWrite };

// Every write, seek and flush is checked: one that fails raises EFileError
// with the path and the system's reason. A stream dropped without Close()
// closes the file unchecked, as a failed write's does.
class TFileStream final : public TStream {
public:
    // Throws EFileError when the file cannot be opened or created.
    TFileStream(const std::filesystem::path& path, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    using TStream::Write;
    int64_t Position() const override;
    void Seek(int64_t position) override;
    int64_t Size() const override;
    bool SetSize(int64_t size) override;
    void Flush() override;
    void Close() override;

    const std::filesystem::path& path() const { return m_path; }

private:
    [[noreturn]] void fail(int errorNumber) const;

    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
    bool m_writable = false;
};

// The system's words for an errno value; safe on any thread.
std::string SystemReason(int errorNumber);

// Reads a whole file; throws EFileError when it cannot be opened.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);

// A name beside `target`, in its folder, that no other writer picks at the
// same time: a new file is written there whole and then renamed over the
// target, so the target is only ever the old file or the new one.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target);

// Devices and pipes (/dev/stdout) cannot be replaced by a rename: their
// bytes go straight in.
bool WrittenInPlace(const std::filesystem::path& target);

// Renames the written, closed `temporary` over `target` and makes the
// rename itself durable. Raises EFileError naming the target.
void ReplaceWithTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Writes `bytes` as the whole new content of `target` through a temporary
// file beside it (written, flushed to the disk, renamed). On failure the
// temporary is gone, `target` is as it was, and EFileError carries the
// target's name and the system's reason.
void SaveWholeFile(const std::filesystem::path& target, std::span<const uint8_t> bytes);

}  // namespace loopsmith
