/*
 * Saves and loads a project as ordered JSON holding a format number, a settings object and a list
 * of entries. WriteProject turns enum settings into names through fixed tables and stores each
 * entry's path relative to the project's folder when the file lies inside it. ReadProject parses
 * the file and checks the format number. It rebuilds settings through settingsOf, which bounds
 * every integer with intIn and maps names back with indexOfName, then resolves relative entry
 * paths against the project's folder.
 */
#include "edit/project_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "util/stream.h"

namespace loopsmith {

namespace {

using Json = nlohmann::ordered_json;

// A missing loopsmith_project key reads as 0, so such a document is refused along with any other
// number.
constexpr int kFormatVersion = 1;
// A name's index is the stored enum value, so reordering these tables changes what saved projects
// mean.
constexpr const char* kQualities[] = {"standard", "high", "small"};
constexpr const char* kDithers[] = {"none", "ordered", "diffusion"};
// Stored shifted by one: a SizeMode of -1 is index 0, and "cut" is index 3, read back as SizeMode
// 2.
constexpr const char* kSizeModes[] = {"none", "stretch", "fit", "cut"};  // smNone .. smCut

// Case-sensitive exact match; an unknown name throws, for example: unknown dither "fast".
template <size_t N>
int indexOfName(const char* const (&names)[N], const std::string& name, const char* what) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int>(i);
    throw std::runtime_error(std::string("unknown ") + what + " \"" + name + "\"");
}

// Relative when the file sits in the project's folder or below.
std::string storedPath(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const std::filesystem::path absolute = std::filesystem::absolute(file).lexically_normal();
    const std::filesystem::path relative = absolute.lexically_relative(folder);
    // An empty result (another root) or a leading ".." means outside: with folder /p, /p/a/b.png
    // stores a/b.png, while /q/x.png stays absolute.
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    return absolute.string();
}

// SizeMode is clamped into the table, so an out-of-range value is saved as "none" or "cut".
Json settingsJson(const TExportSettings& s, const std::optional<int64_t>& maxSize) {
    Json j = {{"width", s.Width},
              {"height", s.Height},
              {"delay_ms", s.DelayMs},
              {"size_mode", kSizeModes[std::clamp(s.SizeMode + 1, 0, 3)]},
              {"remove_alpha", s.RemoveAlpha},
              {"quality", kQualities[static_cast<int>(s.Encode.Quality)]},
              {"colors", s.Encode.Colors},
              {"dither", kDithers[static_cast<int>(s.Encode.Dither)]},
              {"optimize", s.Encode.Optimize},
              {"lossy", s.Encode.Lossy},
              {"loop", s.Encode.Loop}};
    // Written only when set, so reading the file back leaves them empty again.
    if (s.Crop) j["crop"] = {{"x", s.Crop->X}, {"y", s.Crop->Y}, {"width", s.Crop->Width}, {"height", s.Crop->Height}};
    if (maxSize) j["max_size"] = *maxSize;
    return j;
}

// Every value range-checked: a hand-edited project must not reach the
// encoder with a size or count it cannot take.
int32_t intIn(const Json& j, const char* key, int32_t low, int32_t high, int32_t fallback) {
    if (!j.contains(key)) return fallback;
    const int64_t v = j.at(key).get<int64_t>();
    // Compared as int64 before narrowing: width 70000 throws "width 70000 is outside 1 to 65535".
    if (v < low || v > high)
        throw std::runtime_error(std::string(key) + " " + std::to_string(v) + " is outside " + std::to_string(low) +
                                 " to " + std::to_string(high));
    return static_cast<int32_t>(v);
}

// Absent keys keep the defaults of a fresh TExportSettings, except remove_alpha and optimize,
// which fall back to false.
TExportSettings settingsOf(const Json& j, std::optional<int64_t>& maxSize) {
    TExportSettings s;
    s.Width = intIn(j, "width", 1, 65535, s.Width);
    s.Height = intIn(j, "height", 1, 65535, s.Height);
    s.DelayMs = intIn(j, "delay_ms", 0, 655350, s.DelayMs);
    if (j.contains("size_mode")) s.SizeMode = indexOfName(kSizeModes, j.at("size_mode").get<std::string>(), "size mode") - 1;
    s.RemoveAlpha = j.value("remove_alpha", false);
    if (j.contains("quality"))
        s.Encode.Quality = static_cast<TGifQuality>(indexOfName(kQualities, j.at("quality").get<std::string>(), "quality"));
    s.Encode.Colors = intIn(j, "colors", 2, 256, s.Encode.Colors);
    if (j.contains("dither"))
        s.Encode.Dither = static_cast<TDither>(indexOfName(kDithers, j.at("dither").get<std::string>(), "dither"));
    s.Encode.Optimize = j.value("optimize", false);
    s.Encode.Lossy = intIn(j, "lossy", kQualityLossy, 200, s.Encode.Lossy);
    s.Encode.Loop = intIn(j, "loop", 0, 65536, s.Encode.Loop);
    if (j.contains("crop")) {
        const Json& c = j.at("crop");
        // Missing crop fields give offset 0 and size 1.
        s.Crop = TPixelRect{intIn(c, "x", 0, INT32_MAX, 0), intIn(c, "y", 0, INT32_MAX, 0),
                            intIn(c, "width", 1, INT32_MAX, 1), intIn(c, "height", 1, INT32_MAX, 1)};
    }
    if (j.contains("max_size")) {
        maxSize = j.at("max_size").get<int64_t>();
        if (*maxSize < 1) throw std::runtime_error("max_size must be positive");
    }
    return s;
}

}  // namespace

void WriteProject(const std::filesystem::path& file, const TProject& project) {
    // Normalised like the file path in storedPath, so lexically_relative compares like with like.
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path().lexically_normal();
    Json entries = Json::array();
    for (const TFrameListEntry& e : project.Entries) {
        // Delays are written only when set, and ReadProject leaves them empty when their keys are
        // absent.
        Json entry = {{"file", storedPath(e.FullPath, folder)}, {"frame", e.Rec.FrameIndex}, {"checked", e.Rec.Checked}};
        if (e.Rec.DelayMs) entry["delay_ms"] = *e.Rec.DelayMs;
        if (e.Rec.SourceDelayMs) entry["source_delay_ms"] = *e.Rec.SourceDelayMs;
        entries.push_back(std::move(entry));
    }
    const Json doc = {{"loopsmith_project", kFormatVersion},
                      {"settings", settingsJson(project.Settings, project.MaxSizeBytes)},
                      {"entries", std::move(entries)}};
    // ordered_json keeps keys in insertion order; dump(1) indents by one space.
    const std::string text = doc.dump(1) + "\n";
    SaveWholeFile(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TProject ReadProject(const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = ReadWholeFile(file);
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    TProject project;
    try {
        const Json doc = Json::parse(bytes.begin(), bytes.end());
        if (!doc.is_object() || doc.value("loopsmith_project", 0) != kFormatVersion)
            throw std::runtime_error("not a project file of this program");
        if (doc.contains("settings")) project.Settings = settingsOf(doc.at("settings"), project.MaxSizeBytes);
        // at throws when entries is missing, so such a project is refused, while settings are
        // optional.
        for (const Json& e : doc.at("entries")) {
            TFrameListEntry entry;
            std::filesystem::path path = std::filesystem::path(e.at("file").get<std::string>());
            if (path.is_relative()) path = folder / path;
            entry.FullPath = path.lexically_normal().string();
            entry.Caption = path.filename().string();
            entry.Rec.FrameIndex = intIn(e, "frame", 0, INT32_MAX, 0);
            // An entry without "checked" is read as checked.
            entry.Rec.Checked = e.value("checked", true);
            if (e.contains("delay_ms")) entry.Rec.DelayMs = intIn(e, "delay_ms", 0, 655350, 0);
            if (e.contains("source_delay_ms")) entry.Rec.SourceDelayMs = intIn(e, "source_delay_ms", 0, 655350, 0);
            project.Entries.push_back(std::move(entry));
        }
    } catch (const nlohmann::json::exception& e) {
        // Only the JSON library's parse, type and missing-key errors are rewrapped; range and name
        // errors from intIn, indexOfName and max_size pass out unchanged.
        throw std::runtime_error(std::string("not a readable project: ") + e.what());
    }
    return project;
}

}  // namespace loopsmith
