#pragma once
// Why a read failed: a kind the window puts in the user's language, and the
// detail from the system or the decoder library, which stays in English.

#include <cstdint>
#include <string>

namespace loopsmith {

enum class TReadError : int32_t {
    None = 0,
    FileMissing,    // no file by that name
    IsFolder,       // a folder, not a file
    EmptyFile,      // zero bytes
    CannotOpen,     // the system refused to open it
    UnknownFormat,  // neither the content nor the name names a format we read
    Truncated,      // the data ends before the picture does
    Corrupt,        // the data breaks its format's rules
    Unsupported,    // a valid variant this program does not read
    NoFrame,        // the frame asked for is not in the file
    TooLarge,       // the picture's size is beyond what can be held
    TimedOut,       // a drawing or a decoder in a child process ran out of time
    Cancelled,      // the user stopped it
};

struct TReadStatus {
    TReadError Error = TReadError::None;
    // The system's or the library's own words: "No such file or directory",
    // "libpng: IDAT: CRC error", "truncated at byte 1234".
    std::string Detail;

    bool Ok() const { return Error == TReadError::None; }
    // One English line: the kind's text, then the detail when there is one.
    std::string Text() const;
};

inline TReadStatus ReadFailure(TReadError error, std::string detail = {}) {
    return TReadStatus{error, std::move(detail)};
}

// A step's failure as the caller words it: `what` ("frame 3 cannot be
// decoded") before the detail `status` brings, of the status's kind, or of
// kind `otherwise` when the status says nothing went wrong. A cancel stays
// a plain cancel.
TReadStatus FailureIn(TReadStatus status, TReadError otherwise, const std::string& what);

// A stable name for the kind ("truncated"), the key the window translates
// and the CLI prints.
const char* ReadErrorName(TReadError error);
// The kind in English: "the file ends too early".
const char* ReadErrorText(TReadError error);

// The status of a file that cannot be opened for reading, from errno or a
// look at the path: missing, a folder, refused (with the system's reason).
TReadStatus FileOpenFailure(const std::string& path, int errorNumber);

}  // namespace loopsmith
