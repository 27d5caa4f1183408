/*
 * Chooses where the options file lives, and reads and writes its keys through TIniFile.
 * OptionsFilePath prefers a test override first. Next comes the file beside the program, when that
 * file or its folder is writable and the copy is not marked installed. Otherwise it uses a
 * loopsmith folder under the generic configuration location. ReadOptions falls back to defaults
 * and clamps language and quality; WriteOptions builds one list of key values for a single
 * WriteStrings call, retrying once without the folder.
 */
#include "app/options.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <string>
#include <vector>

#include "chrome/app_path.h"
#include "util/ini_file.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

constexpr const char* kOptionFile = "Options.ini";
constexpr const char* kOptionSection = "OPTION";
constexpr const char* kLanguageSection = "LANGUAGE";
constexpr const char* kQualitySection = "QUALITY";
constexpr int kQualityCount = 3;

// A function-local static, so the override exists before first use; empty means no override.
QString& overridePath() {
    static QString path;
    return path;
}

// Goes through UTF-16 so that names outside the local code page reach the file system intact.
std::filesystem::path toPath(const QString& name) { return std::filesystem::path(name.toStdU16String()); }

bool folderWritable(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

// The order of this list is the order of sections and keys in the file; curPath is a parameter so
// that WriteOptions can retry with it empty.
std::vector<TIniValue> optionValues(const TOptions& options, const std::string& curPath) {
    return {{kOptionSection, "CurPath", curPath},
            {kOptionSection, "Width", std::to_string(options.Width)},
            {kOptionSection, "Height", std::to_string(options.Height)},
            {kOptionSection, "DelayTime", std::to_string(options.DelayTime)},
            {kOptionSection, "Type", std::to_string(options.Type)},
            {kOptionSection, "Alpha", options.Alpha ? "1" : "0"},
            {kOptionSection, "Loop", std::to_string(options.Loop)},
            {kLanguageSection, "Default", std::to_string(options.Language)},
            {kQualitySection, "Type", std::to_string(options.Quality)}};
}

}  // namespace

static bool& installedCopy() {
    static bool installed = false;
    return installed;
}

QString OptionsFilePath() {
    if (!overridePath().isEmpty()) return overridePath();
    const QString beside = AppPath() + kOptionFile;
    const QFileInfo file(beside);
    // Example: with Options.ini absent, a writable program folder is enough; with it present but
    // read-only, the configuration folder is used even when the program folder is writable.
    if (!installedCopy() && (file.exists() ? file.isWritable() : folderWritable(AppPath()))) return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("loopsmith/") + kOptionFile);
}

void SetOptionsFilePath(const QString& path) { overridePath() = path; }

void SetInstalledCopy(bool installed) { installedCopy() = installed; }

TOptions ReadOptions(const QString& fileName) {
    const TIniFile ini(toPath(fileName));
    TOptions options;
    options.Language = ini.ReadInteger(kLanguageSection, "Default", 0);
    if (options.Language < 0 || options.Language > 7) options.Language = 0;
    options.CurPath = QString::fromStdString(ini.ReadString(kOptionSection, "CurPath", ""));
    options.Width = ini.ReadInteger(kOptionSection, "Width", 200);
    options.Height = ini.ReadInteger(kOptionSection, "Height", 100);
    options.DelayTime = ini.ReadInteger(kOptionSection, "DelayTime", 200);
    options.Type = ini.ReadInteger(kOptionSection, "Type", 0);
    options.Alpha = ini.ReadBool(kOptionSection, "Alpha", false);
    options.Loop = ini.ReadInteger(kOptionSection, "Loop", 0);
    options.Quality = ini.ReadInteger(kQualitySection, "Type", 0);
    if (options.Quality < 0 || options.Quality >= kQualityCount) options.Quality = 0;
    return options;
}

void WriteOptions(const QString& fileName, const TOptions& options) {
    // The configuration folder may not exist yet on a first run.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    TIniFile ini(toPath(fileName));
    // A folder whose name cannot stand on one line is forgotten rather
    // than costing the settings after it.
    if (ini.WriteStrings(optionValues(options, options.CurPath.toStdString()))) return;
    // The second try differs only in an empty CurPath; if it fails too, the failure is thrown as
    // EFileError naming the file.
    if (!ini.WriteStrings(optionValues(options, ""))) throw EFileError(toPath(fileName), "a value cannot be stored");
}

}  // namespace loopsmith
