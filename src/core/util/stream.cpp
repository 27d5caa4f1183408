/*
 * Implements the byte-vector and stdio-backed streams and the whole-file helpers built on them.
 * TMemoryStream keeps a position that may sit past its data. TFileStream turns every failed write,
 * flush, close or writable seek into EFileError through fail(). SaveWholeFile writes a temporary
 * from TemporaryBeside, closes it (which flushes and fsyncs) and only then calls
 * ReplaceWithTemporary, so the rename never comes before the bytes are on the disk; devices and
 * pipes skip the rename and are written in place.
 */
#include "util/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

namespace loopsmith {

EFileError::EFileError(std::filesystem::path path, const std::string& reason)
    : std::runtime_error(path.string() + ": " + reason), m_path(std::move(path)), m_reason(reason) {}

std::string SystemReason(int errorNumber) { return std::generic_category().message(errorNumber); }

int TStream::ReadByte() {
    uint8_t byte = 0;
    return Read(&byte, 1) == 1 ? byte : -1;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    // A position past the end, left by Seek, reads nothing instead of underflowing: with size 10
    // and position 12, available is 0.
    size_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    size_t n = std::min(count, available);
    if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    // Writing past the end grows the vector, and resize fills any gap left by an earlier Seek
    // beyond the end with zero bytes.
    if (m_position + count > m_bytes.size()) m_bytes.resize(m_position + count);
    std::memcpy(m_bytes.data() + m_position, buffer, count);
    m_position += count;
    return count;
}

// Negative positions clamp to 0; positions past the end are kept.
void TMemoryStream::Seek(int64_t position) { m_position = static_cast<size_t>(std::max<int64_t>(position, 0)); }

bool TMemoryStream::SetSize(int64_t size) {
    m_bytes.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    m_position = std::min(m_position, m_bytes.size());
    return true;
}

namespace {
const char* modeString(TFileMode mode) {
    switch (mode) {
        case TFileMode::Read: return "rb";
        case TFileMode::Create: return "w+b";
        case TFileMode::ReadWrite: return "r+b";
    }
    return "rb";
}
}  // namespace

TFileStream::TFileStream(const std::filesystem::path& path, TFileMode mode)
    : m_path(path), m_writable(mode != TFileMode::Read) {
    std::error_code ec;
    // Folders are refused before fopen, so the error names the cause directly.
    if (std::filesystem::is_directory(path, ec)) throw EFileError(path, "is a folder");
    m_file = std::fopen(path.c_str(), modeString(mode));
    if (!m_file) fail(errno);
}

TFileStream::~TFileStream() {
    if (m_file) std::fclose(m_file);
}

void TFileStream::fail(int errorNumber) const {
    // A stdio call that failed without saying why still failed.
    throw EFileError(m_path, SystemReason(errorNumber != 0 ? errorNumber : EIO));
}

size_t TFileStream::Read(void* buffer, size_t count) { return std::fread(buffer, 1, count, m_file); }

size_t TFileStream::Write(const void* buffer, size_t count) {
    // errno is cleared so that a short write with no reason set falls back to EIO in fail().
    errno = 0;
    const size_t written = std::fwrite(buffer, 1, count, m_file);
    if (written < count) fail(errno);
    return written;
}

int64_t TFileStream::Position() const { return static_cast<int64_t>(std::ftell(m_file)); }

// Moving writes out what stdio holds, which is where a full disk shows. A
// reader's seek outside the file stays quiet: its next read comes up short.
void TFileStream::Seek(int64_t position) {
    if (std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0 && m_writable) fail(errno);
}

int64_t TFileStream::Size() const {
    // Measured by moving to the end and back, so the caller's position is unchanged.
    long here = std::ftell(m_file);
    if (std::fseek(m_file, 0, SEEK_END) != 0 && m_writable) fail(errno);
    long size = std::ftell(m_file);
    if (std::fseek(m_file, here, SEEK_SET) != 0 && m_writable) fail(errno);
    return size;
}

bool TFileStream::SetSize(int64_t size) {
    // Buffered bytes go out first, so stdio cannot write them back past the new size after
    // resize_file.
    if (std::fflush(m_file) != 0) fail(errno);
    std::error_code ec;
    std::filesystem::resize_file(m_path, static_cast<uintmax_t>(size), ec);
    if (ec) fail(ec.value());
    return true;
}

namespace {
// 0 or the errno of the first step that failed. Devices and pipes (a write
// to /dev/stdout) have nothing to sync and say so with EINVAL.
int flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return errno != 0 ? errno : EIO;
    if (::fsync(::fileno(file)) != 0 && errno != EINVAL && errno != ENOTSUP) return errno;
    return 0;
}
}  // namespace

void TFileStream::Flush() {
    if (!m_writable) return;
    if (int error = flushToDisk(m_file)) fail(error);
}

void TFileStream::Close() {
    if (!m_file) return;
    // m_file is cleared before any check, so a throw from fail() leaves the destructor nothing to
    // close again.
    std::FILE* file = std::exchange(m_file, nullptr);
    int error = m_writable ? flushToDisk(file) : 0;
    // The first error wins: a flush or sync failure is reported even when fclose fails too.
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    if (error != 0) fail(error);
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    TFileStream stream(path, TFileMode::Read);
    // Sized by Size() and trimmed to what Read returned, so a file that shrinks meanwhile gives
    // fewer bytes; a negative size gives an empty vector.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Size(), 0)));
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    return bytes;
}

std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    // The counter keeps two names from the same clock tick apart, across threads too; "a/b.ini"
    // becomes "a/.b.ini.<stamp>-<n>.part".
    static std::atomic<uint32_t> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += std::to_string(stamp);
    name += '-';
    name += std::to_string(serial.fetch_add(1));
    name += ".part";
    return target.parent_path() / name;
}

namespace {
// Best effort: the new file is already in place, and a folder that cannot
// be synced (some network file systems) is no reason to call it unsaved.
void syncFolder(const std::filesystem::path& folder) {
    // A target with no folder part has an empty parent path, which stands for the current folder.
    const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

bool WrittenInPlace(const std::filesystem::path& target) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(target, ec);
    // Only an existing non-regular file counts; a missing target or a status error gives false, so
    // the temporary route is taken.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

void ReplaceWithTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) throw EFileError(target, ec.message());
    syncFolder(target.parent_path());
}

void SaveWholeFile(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
    if (WrittenInPlace(target)) {
        TFileStream file(target, TFileMode::Create);
        file.Write(bytes.data(), bytes.size());
        file.Close();
        return;
    }
    const std::filesystem::path temporary = TemporaryBeside(target);
    try {
        TFileStream file(temporary, TFileMode::Create);
        file.Write(bytes.data(), bytes.size());
        file.Close();
        ReplaceWithTemporary(temporary, target);
    } catch (const EFileError& e) {
        std::error_code ec;
        // The temporary is removed unchecked, and the error is raised again naming the target with
        // the original reason.
        std::filesystem::remove(temporary, ec);
        throw EFileError(target, e.reason());
    }
}

}  // namespace loopsmith
