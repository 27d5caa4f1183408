/*
 * Turns a read-error kind into a stable key or an English sentence, and builds failure statuses.
 * Text joins the kind's sentence with the detail. FailureIn puts the caller's wording in front of
 * the detail a failed step already carries. FileOpenFailure looks at the path itself to choose
 * between folder, missing and refused.
 */
#include "imaging/read_status.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace loopsmith {

const char* ReadErrorName(TReadError error) {
    switch (error) {
        case TReadError::None: return "ok";
        case TReadError::FileMissing: return "missing";
        case TReadError::IsFolder: return "folder";
        case TReadError::EmptyFile: return "empty";
        case TReadError::CannotOpen: return "cannot-open";
        case TReadError::UnknownFormat: return "unknown-format";
        case TReadError::Truncated: return "truncated";
        case TReadError::Corrupt: return "corrupt";
        case TReadError::Unsupported: return "unsupported";
        case TReadError::NoFrame: return "no-frame";
        case TReadError::TooLarge: return "too-large";
        case TReadError::TimedOut: return "timed-out";
        case TReadError::Cancelled: return "cancelled";
    }
    // Reached only by a value outside the listed kinds, such as an integer cast to TReadError; it
    // is named as corrupt.
    return "corrupt";
}

const char* ReadErrorText(TReadError error) {
    switch (error) {
        case TReadError::None: return "no error";
        case TReadError::FileMissing: return "the file does not exist";
        case TReadError::IsFolder: return "this is a folder, not a file";
        case TReadError::EmptyFile: return "the file is empty";
        case TReadError::CannotOpen: return "the file cannot be opened";
        case TReadError::UnknownFormat: return "the file is not in a format this program reads";
        case TReadError::Truncated: return "the file ends too early";
        case TReadError::Corrupt: return "the file is damaged";
        case TReadError::Unsupported: return "this variant of the format is not supported";
        case TReadError::NoFrame: return "the file has no such frame";
        case TReadError::TooLarge: return "the picture is too large";
        case TReadError::TimedOut: return "reading the file took too long";
        case TReadError::Cancelled: return "cancelled";
    }
    // Reached by the same out-of-range values as in ReadErrorName, so the sentence matches its
    // "corrupt" key.
    return "the file is damaged";
}

std::string TReadStatus::Text() const {
    std::string text = ReadErrorText(Error);
    // For example, Truncated with detail "truncated at byte 1234" gives "the file ends too early
    // (truncated at byte 1234)".
    if (!Detail.empty()) text += " (" + Detail + ")";
    return text;
}

TReadStatus FailureIn(TReadStatus status, TReadError otherwise, const std::string& what) {
    // A step that reported no error still failed in the caller's eyes, so the kind comes from
    // `otherwise` and `what` becomes the whole detail.
    if (status.Ok()) return ReadFailure(otherwise, what);
    // "frame 3 cannot be decoded" with detail "CRC error" gives "frame 3 cannot be decoded: CRC
    // error". An empty detail leaves just `what`. A cancel keeps its status untouched.
    if (status.Error != TReadError::Cancelled) status.Detail = what + (status.Detail.empty() ? "" : ": " + status.Detail);
    return status;
}

TReadStatus FileOpenFailure(const std::string& path, int errorNumber) {
    std::error_code ec;
    const std::filesystem::path file(path);
    // The folder test comes first, so a directory is reported as a folder whatever errno says; the
    // error_code overloads keep filesystem errors from throwing.
    if (std::filesystem::is_directory(file, ec)) return ReadFailure(TReadError::IsFolder);
    // Also taken when exists fails, since the error_code overload then returns false. The detail
    // is always ENOENT's text, even when errorNumber differs.
    if (errorNumber == ENOENT || !std::filesystem::exists(file, ec))
        return ReadFailure(TReadError::FileMissing, std::strerror(ENOENT));
    // Every other case is a refusal, with the system's text for the errno the caller passed.
    return ReadFailure(TReadError::CannotOpen, std::strerror(errorNumber));
}

}  // namespace loopsmith
