#pragma once
// Settings and language files in the layout of Windows initialization files,
// read and written by the rules of the Windows profile-string functions, so a
// file made by hand or on Windows reads the same here:
// - "[name]" opens a section; "key=value" lines belong to the last section;
//   lines starting ";" are comments; lines without "=" are no entries;
// - section names and keys compare case-insensitively (ASCII); the first
//   matching section is the only one searched, and in it the first key wins;
// - blanks around section names, keys and values are trimmed;
// - LF, CRLF and lone CR end lines; a UTF-8 byte order mark is skipped.
// Every call reads the file afresh; writing rewrites only the line it changes
// (or adds one) and keeps every other byte.
// Thread-safe for reads from any thread; writes to one file must not overlap.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/stream.h"

namespace loopsmith {

// A read value holds at most this many bytes: the profile functions read into
// a buffer of 2048 characters, one of them the terminator. A cut never splits
// a UTF-8 sequence.
inline constexpr size_t kIniValueMax = 2047;
// Files beyond this size are no settings: reads give the defaults, writes
// refuse rather than rewrite them.
inline constexpr size_t kIniFileMax = 16u << 20;
// ReadSection stops once its lines hold this much text (keys and values), so
// a hostile section cannot exhaust memory.
inline constexpr size_t kIniSectionTextMax = 1u << 20;

// An integer as settings read it: an optional sign and decimal digits within
// 32 bits, or, for a text of more than two characters starting "0x" or "0X",
// one to eight hexadecimal digits taken as 32 bits ("0xFFFFFFFF" is -1).
// Anything else is no integer.
std::optional<int> ParseIniInteger(std::string_view text);

// One value to store: WriteStrings takes several, for one rewrite.
struct TIniValue {
    std::string section;
    std::string key;
    std::string value;
};

struct TIniEntry {
    std::string key;
    std::string value;
};

class TIniFile {
public:
    explicit TIniFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }

    // Reads give `def` when the file, the section or the key is missing or the
    // file cannot be read. A value enclosed in matching quotes (' or ") loses
    // them, as with the profile functions.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // `def` also when the value is no integer (ParseIniInteger).
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // Read as an integer; non-zero is true.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // The entries of the first section of that name, in file order, with keys
    // and values trimmed and cut like ReadString's (quotes kept).
    std::vector<TIniEntry> ReadSection(std::string_view section) const;

    // Sets the value of the key's first line in the section, or appends the
    // key to the section, or appends the section at the end of the file, or
    // creates the file. Returns false, writing nothing, when the section, key
    // or value cannot be stored on one line (line breaks, "=" or a leading
    // ";" or "[" in a key, "]" in a section, an empty name). Throws EFileError
    // (carrying the path) when the file cannot be read whole or written.
    // The file is written whole beside itself, synced to the disk and then
    // renamed over the old one, so a failed write leaves it as it was; the
    // EFileError then carries the system's reason ("No space left on
    // device").
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Every value in order, as WriteString would store them one by one, in
    // a single rewrite of the file. False, writing nothing, when any of them
    // cannot be stored.
    bool WriteStrings(std::span<const TIniValue> values);
    // Decimal text.
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    // "1" or "0".
    bool WriteBool(std::string_view section, std::string_view key, bool value);

private:
    std::filesystem::path m_path;
};

}  // namespace loopsmith
