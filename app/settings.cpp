/*
 * Keeps the last output path between runs as one archived string. The dialog works out the file's
 * path once when it opens, reads it through RememberedOutput and writes to the same path on OK.
 */
#include "app/settings.h"

#include "platform/archive.h"
#include "platform/system.h"

namespace korvane::app {

namespace {
constexpr size_t kArchiveBufferSize = 4096;
}

std::string SettingsPath() {
    std::string path = platform::GetCurrentDirectory();
    path += platform::kPathSeparator;
    path += kSettingsFileName;
    return path;
}

std::optional<std::string> LoadSettings(const std::string& settingsPath) {
    platform::File file;
    if (!file.Open(settingsPath, platform::File::modeRead)) return std::nullopt;
    platform::Archive archive(file, platform::Archive::load, kArchiveBufferSize);
    std::optional<std::string> text = archive.ReadString();
    archive.Close();
    file.Close();
    return text;
}

// In \\?\C:\x the question mark is at index 2, a separator at 3 and the colon at 5, so it is
// local; in \\?\UNC\h index 5 holds N, so it is not.
bool IsNetworkPath(std::string_view path) {
    const auto separator = [&](size_t i) { return i < path.size() && (path[i] == '\\' || path[i] == '/'); };
    if (!separator(0) || !separator(1)) return false;
    // \\?\C:\ is a local drive's long form; \\?\UNC\ and everything else lead elsewhere.
    const bool longLocal = path.size() >= 6 && path[2] == '?' && separator(3) && path[5] == ':';
    return !longLocal;
}

std::optional<std::string> RememberedOutput(const std::string& settingsPath, bool startedWithFile) {
    std::optional<std::string> output = LoadSettings(settingsPath);
    if (output && startedWithFile && IsNetworkPath(*output)) return std::nullopt;
    return output;
}

void SaveSettings(const std::string& settingsPath, std::string_view text) {
    platform::File file;
    if (!file.Open(settingsPath, platform::File::modeCreateWrite)) return;
    platform::Archive archive(file, platform::Archive::store, kArchiveBufferSize);
    archive.WriteString(text);
    // The archive buffers what it is given, so it closes before the file for the text to get
    // there.
    archive.Close();
    file.Close();
}

}  // namespace korvane::app
