/*
 * Reads and rewrites a profile-style settings file held as raw bytes. Each call loads the whole
 * file and splits it into lines with lineAt and classify, marking each as blank, section, entry or
 * other. Lookups search only the first section whose name matches, comparing case-insensitively,
 * and take the first matching key in it. Reads fall back to the default whenever the file cannot
 * be loaded or the key is missing. Writes check every value first, edit the loaded text while
 * keeping its line break style and untouched lines, then save through a temporary file beside the
 * target.
 */
#include "util/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace loopsmith {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
#ifdef _WIN32
constexpr std::string_view kDefaultLineBreak = "\r\n";
#else
constexpr std::string_view kDefaultLineBreak = "\n";
#endif

// The profile functions also count the DOS end-of-file mark as a blank.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters fold, so "Size" matches "SIZE", but other bytes must be equal.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Cuts to at most `max` bytes, backing off to the start of a UTF-8 sequence.
std::string_view cut(std::string_view s, size_t max) {
    if (s.size() <= max) return s;
    // If the byte at max continues a sequence, n backs off to its lead byte. For "ab" followed by
    // C3 A9 and max 3, the byte at 3 is A9, so n becomes 2 and the result is "ab".
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

std::string_view stripQuotes(std::string_view s) {
    // Quotes are stripped only when both ends carry the same mark. "'a'" becomes a, while "\"a'"
    // and a lone quote stay as they are.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) return s.substr(1, s.size() - 2);
    return s;
}

enum class LineKind { Blank, Section, Entry, Other };

struct TLine {
    size_t begin = 0;       // first byte of the line
    size_t end = 0;         // end of its text, before the line break
    size_t next = 0;        // first byte of the following line
    size_t valueBegin = 0;  // an entry's value text, after "=" and blanks
    LineKind kind = LineKind::Other;
    std::string_view name;   // section name or key, trimmed
    std::string_view value;  // an entry's value, trimmed
};

void classify(std::string_view text, TLine& line) {
    std::string_view raw = text.substr(line.begin, line.end - line.begin);
    std::string_view t = trim(raw);
    if (t.empty()) {
        line.kind = LineKind::Blank;
        return;
    }
    if (t.front() == '[') {
        // The last ']' closes the name, so "[a]b]" names the section "a]b". A '[' line without any
        // ']' falls through to the entry test.
        size_t close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = LineKind::Section;
            line.name = trim(t.substr(1, close - 1));
            return;
        }
    }
    size_t eq = raw.find('=');
    // Lines starting with ';' stay Other even if they contain '=', and so does any line without
    // '='.
    if (t.front() == ';' || eq == std::string_view::npos) return;
    line.kind = LineKind::Entry;
    line.name = trim(raw.substr(0, eq));
    // The offset is measured in raw, not the trimmed t, so it is the value's true position in the
    // file. Skipping blanks lets a rewrite keep the spacing after "=".
    line.valueBegin = line.begin + eq + 1;
    while (line.valueBegin < line.end && isBlank(text[line.valueBegin])) ++line.valueBegin;
    line.value = trim(raw.substr(eq + 1));
}

TLine lineAt(std::string_view text, size_t begin) {
    TLine line;
    line.begin = begin;
    size_t end = begin;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    line.end = end;
    // A line may end in "\r\n", "\n" or a lone "\r"; next points past whichever break is there.
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    line.next = end;
    classify(text, line);
    return line;
}

size_t firstLineBegin(std::string_view text) { return text.starts_with(kBom) ? kBom.size() : 0; }

// Calls fn(line) for each line until it returns false.
template <class Fn>
void forEachLine(std::string_view text, Fn fn) {
    // Scanning starts after any byte-order mark, so a section on the first line is still
    // recognised. A file holding only the mark yields no lines.
    for (size_t pos = firstLineBegin(text); pos < text.size();) {
        TLine line = lineAt(text, pos);
        if (!fn(line)) return;
        pos = line.next;
    }
}

struct TLookup {
    bool sectionFound = false;
    bool entryFound = false;
    TLine entry;
    TLine lastInSection;  // last non-blank line of the section: new keys go after it
};

// Only the first section of the name is searched, and in it the first key.
TLookup lookUp(std::string_view text, std::string_view section, std::string_view key) {
    TLookup found;
    forEachLine(text, [&](const TLine& line) {
        if (line.kind == LineKind::Section) {
            // Any section header met after the match ends the search, so a repeated section of the
            // same name is never read.
            if (found.sectionFound) return false;
            if (!sameName(line.name, section)) return true;
            found.sectionFound = true;
            found.lastInSection = line;
            return true;
        }
        if (!found.sectionFound || line.kind == LineKind::Blank) return true;
        // Comments and other non-blank lines also count as the section's last line, so new keys go
        // after trailing comments.
        found.lastInSection = line;
        if (line.kind == LineKind::Entry && sameName(line.name, key)) {
            found.entryFound = true;
            found.entry = line;
            return false;
        }
        return true;
    });
    return found;
}

enum class LoadResult { Loaded, Missing, Failed };

LoadResult loadFile(const fs::path& path, std::string& bytes) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    // A missing file is not an error: reads then fall back to defaults, and writes start from
    // empty text.
    if (status.type() == fs::file_type::not_found) return LoadResult::Missing;
    // Folders, pipes and devices are no settings; a pipe could block forever.
    if (ec || status.type() != fs::file_type::regular) return LoadResult::Failed;
    std::ifstream in(path, std::ios::binary);
    if (!in) return LoadResult::Failed;
    bytes.clear();
    char chunk[65536];
    // The last partial chunk still has gcount > 0 and is appended. The size is checked after each
    // chunk, so at most one chunk beyond kIniFileMax is read.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
        if (bytes.size() > kIniFileMax) return LoadResult::Failed;
    }
    // bad() separates a real read error from the fail state that end of file sets.
    return in.bad() ? LoadResult::Failed : LoadResult::Loaded;
}

// Why loadFile failed, in the words a person can act on.
std::string unreadableReason(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return "is a folder";
    if (!fs::is_regular_file(path, ec)) return "is not a regular file";
    if (fs::file_size(path, ec) > kIniFileMax) return "is too large for a settings file";
    return "cannot be read";
}

std::optional<std::string> loadForReading(const fs::path& path) {
    std::string bytes;
    if (loadFile(path, bytes) != LoadResult::Loaded) return std::nullopt;
    return bytes;
}

// Raises EFileError with the system's reason; the bytes are on the disk
// when it returns.
void writeBytes(const fs::path& path, std::string_view bytes) {
    TFileStream out(path, TFileMode::Create);
    out.Write(bytes.data(), bytes.size());
    out.Close();
}

// 0 when the file can be opened for writing, else the system's errno.
int writeRefusal(const fs::path& file) {
    // O_APPEND without O_CREAT or O_TRUNC tests write access and leaves the content untouched.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// Writing goes to the file a link points at, so the link stays a link.
fs::path followLinks(fs::path path) {
    std::error_code ec;
    // A relative link target resolves against the link's own folder. A read error stops the walk
    // at the path reached so far.
    for (int hops = 0; hops < 40 && fs::is_symlink(path, ec); ++hops) {
        fs::path target = fs::read_symlink(path, ec);
        if (ec) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// The new content goes to a file beside the old one, written whole and
// synced, which then replaces it, so a full disk cannot leave half a file
// behind. Only where the folder refuses new files is the file rewritten in
// place. Failures carry the system's reason.
void saveFile(const fs::path& path, std::string_view bytes) {
    const fs::path target = followLinks(path);
    std::error_code ec;
    // A file the user made read-only stays as it is, though its folder would
    // let a new file replace it.
    if (fs::exists(target, ec))
        if (int refused = writeRefusal(target)) throw EFileError(path, SystemReason(refused));
    fs::path temp = target;
    // The temporary file sits in the same folder as the target, as target + ".new~".
    temp += ".new~";
    bool created = false;
    try {
        {
            TFileStream out(temp, TFileMode::Create);
            // created is set only after the stream opened. If creating the file throws, the code
            // falls through to the in-place rewrite; if a later step throws, the error is passed
            // on.
            created = true;
            out.Write(bytes.data(), bytes.size());
            out.Close();
        }
        fs::file_status old = fs::status(target, ec);
        // The old file's permissions are copied to the replacement; a failure to copy them is
        // ignored.
        if (!ec && fs::exists(old)) fs::permissions(temp, old.permissions(), ec);
        ReplaceWithTemporary(temp, target);
        return;
    } catch (const EFileError& e) {
        // The temporary file is removed on every EFileError, before the error is passed on or the
        // in-place fallback runs.
        fs::remove(temp, ec);
        if (created) throw EFileError(path, e.reason());
    }
    try {
        writeBytes(target, bytes);
    } catch (const EFileError& e) {
        throw EFileError(path, e.reason());
    }
}

std::string_view lineBreakOf(std::string_view text) {
    size_t at = text.find_first_of("\r\n");
    // The file's first line break sets the style for new lines. An empty file, or one with no
    // break, uses the platform default.
    if (at == std::string_view::npos) return kDefaultLineBreak;
    if (text[at] == '\n') return "\n";
    return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

bool endsWithBlankLine(std::string_view text) {
    // Empty text counts as ending in a blank line, because last starts as Blank.
    LineKind last = LineKind::Blank;
    forEachLine(text, [&](const TLine& line) {
        last = line.kind;
        return true;
    });
    return last == LineKind::Blank;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool storableSection(std::string_view section) {
    return !trim(section).empty() && !hasLineBreak(section) && section.find(']') == std::string_view::npos;
}

bool storableKey(std::string_view key) {
    std::string_view t = trim(key);
    // A key starting with ';' or '[' would read back as a comment or a section header, and one
    // containing '=' would split differently.
    return !t.empty() && t.front() != ';' && t.front() != '[' && !hasLineBreak(key) &&
           key.find('=') == std::string_view::npos;
}

void appendSection(std::string& text, std::string_view eol, std::string_view section, std::string_view entry) {
    // Text that is empty or holds only a byte-order mark gets no leading breaks. Otherwise
    // "[a]\nx=1" becomes "[a]\nx=1\n\n[b]\ny=2\n".
    if (text.size() > firstLineBegin(text)) {
        if (text.back() != '\n' && text.back() != '\r') text += eol;
        if (!endsWithBlankLine(text)) text += eol;
    }
    text.append("[").append(section).append("]").append(eol).append(entry).append(eol);
}

}  // namespace

std::optional<int> ParseIniInteger(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        // At most 8 hex digits are accepted, and the unsigned value converts to int, so
        // "0xFFFFFFFF" reads as -1.
        if (digits.size() > 8) return std::nullopt;
        uint32_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return static_cast<int>(value);
    }
    // A leading '+' is dropped unless a '-' follows, because from_chars accepts neither sign form.
    // "+5" reads 5, while "+-5" and "+" alone fail.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // The whole text must parse, so "12abc", empty text and values beyond int all give nullopt.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    std::optional<std::string> text = loadForReading(m_path);
    if (!text) return std::string(def);
    TLookup found = lookUp(*text, trim(section), trim(key));
    if (!found.entryFound) return std::string(def);
    // Quotes are stripped before the value is cut to kIniValueMax bytes at a UTF-8 boundary.
    return std::string(cut(stripQuotes(found.entry.value), kIniValueMax));
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
    std::optional<std::string> text = loadForReading(m_path);
    if (!text) return def;
    TLookup found = lookUp(*text, trim(section), trim(key));
    if (!found.entryFound) return def;
    return ParseIniInteger(cut(stripQuotes(found.entry.value), kIniValueMax)).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // Any nonzero integer reads as true, and an unparseable value gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<TIniEntry> TIniFile::ReadSection(std::string_view section) const {
    std::vector<TIniEntry> entries;
    std::optional<std::string> text = loadForReading(m_path);
    if (!text) return entries;
    section = trim(section);
    bool inSection = false;
    size_t budget = kIniSectionTextMax;
    forEachLine(*text, [&](const TLine& line) {
        if (line.kind == LineKind::Section) {
            if (inSection) return false;
            inSection = sameName(line.name, section);
            return true;
        }
        if (!inSection || line.kind != LineKind::Entry) return true;
        // Unlike ReadString, values listed here keep their quotes.
        TIniEntry entry{std::string(cut(line.name, kIniValueMax)), std::string(cut(line.value, kIniValueMax))};
        size_t size = entry.key.size() + entry.value.size() + 2;
        // Each entry costs key plus value plus 2 bytes of kIniSectionTextMax. The listing stops at
        // the first entry that would overrun the budget.
        if (size > budget) return false;
        budget -= size;
        entries.push_back(std::move(entry));
        return true;
    });
    return entries;
}

namespace {

void setValue(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
    const std::string eol(lineBreakOf(text));
    const std::string entry = std::string(trim(key)) + "=" + std::string(value);
    TLookup found = lookUp(text, trim(section), trim(key));
    if (found.entryFound) {
        // Only the value text, from valueBegin to the end of the line, is replaced, so the key's
        // spelling and the spacing around "=" stay as they were.
        text.replace(found.entry.valueBegin, found.entry.end - found.entry.valueBegin, value);
    } else if (found.sectionFound) {
        const TLine& last = found.lastInSection;
        // The section's last line may be the file's last, without a break.
        std::string insert = (last.next == last.end ? eol : std::string()) + entry + eol;
        text.insert(last.next, insert);
    } else {
        appendSection(text, eol, trim(section), entry);
    }
}

}  // namespace

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const TIniValue one{std::string(section), std::string(key), std::string(value)};
    return WriteStrings(std::span<const TIniValue>(&one, 1));
}

bool TIniFile::WriteStrings(std::span<const TIniValue> values) {
    for (const TIniValue& v : values)
        if (!storableSection(v.section) || !storableKey(v.key) || hasLineBreak(v.value)) return false;
    std::string text;
    if (loadFile(m_path, text) == LoadResult::Failed) throw EFileError(m_path, unreadableReason(m_path));
    // Values are applied in order, so later ones see earlier edits, and the file is saved once for
    // all of them.
    for (const TIniValue& v : values) setValue(text, v.section, v.key, v.value);
    saveFile(m_path, text);
    return true;
}


bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    // Booleans are stored as "1" or "0", which ReadBool reads back through its nonzero test.
    return WriteString(section, key, value ? "1" : "0");
}

}  // namespace loopsmith
