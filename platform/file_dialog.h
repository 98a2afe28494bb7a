// The open and save file dialogs. A dialog is described by a request (open or save, default
// extension, initial file name, flags, filter) and answered by a FileChooser: the desktop's own
// chooser by default, a scripted one in tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::platform {

class Dialog;

// Flags of a file dialog request.
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x0002;  // ask before an existing file is replaced
inline constexpr unsigned OFN_HIDEREADONLY = 0x0004;     // no "open read-only" choice

// One entry of a filter: what the user sees and the name patterns it lets through.
struct FileFilterEntry {
    std::string description;
    std::vector<std::string> patterns;
    friend bool operator==(const FileFilterEntry&, const FileFilterEntry&) = default;
};

// Parses a filter of the form "Description|*.a;*.b|Other|*.*||": pairs of a description and a
// ';'-separated pattern list, ended by an empty description. A description without its pattern
// list is dropped.
std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter);

// Wildcard match of a file name (no folder) against one pattern: '*' any run of characters, '?'
// any one character, letters compared without regard to case. "*.*" matches every name, also
// one without a dot.
bool MatchesPattern(std::string_view name, std::string_view pattern);
bool MatchesFilterEntry(std::string_view name, const FileFilterEntry& entry);

struct FileDialogRequest {
    bool open = true;                  // open dialog; false: save dialog
    std::string defaultExtension;      // appended to a typed name without extension ("" none)
    std::string initialFileName;
    unsigned flags = 0;
    std::string filter;                // as given
    std::vector<FileFilterEntry> filters;  // parsed
    int selectedFilter = 0;            // index into filters of the entry shown first
    const Dialog* owner = nullptr;
};

// Answers file dialog requests: the chosen full path, or nothing when the user cancels.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::string> Choose(const FileDialogRequest& request) = 0;
};

// Installs the chooser every file dialog uses from now on; nullptr restores the desktop's own.
// Returns the one installed before.
FileChooser* SetFileChooser(FileChooser* chooser);

// A file dialog run modally: DoModal answers IDOK with a chosen path, IDCANCEL otherwise.
class FileDialog {
public:
    FileDialog(bool openFileDialog, std::string_view defaultExtension, std::string_view fileName,
               unsigned flags, std::string_view filter, const Dialog* owner);

    int DoModal();
    std::string GetPathName() const { return path_; }
    const FileDialogRequest& Request() const { return request_; }

private:
    FileDialogRequest request_;
    std::string path_;
};

}  // namespace korvane::platform
