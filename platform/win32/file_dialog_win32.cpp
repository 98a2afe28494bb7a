// The system's open and save dialogs (GetOpenFileNameW, GetSaveFileNameW).
// Implements: a request as the dialogs' parameters (the filter with NULs for its bars, the default
//   extension without its dot, the owner's window) and the chosen path in UTF-8.
// Leaves to the system: the dialogs themselves, the overwrite question.
// Leaves to the shared layer (platform/file_dialog.cpp): the chooser a test sets in place of
//   this one.
#include <algorithm>

#include "platform/win32/text_win32.h"
#include "platform/win32/win32.h"

namespace korvane::platform::win32 {

std::wstring SystemFilter(std::string_view filter) {
    std::wstring out = Widen(filter);
    std::replace(out.begin(), out.end(), L'|', L'\0');
    out.push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

FileDialogSetup::FileDialogSetup(const FileDialogRequest& request)
    : filter_(SystemFilter(request.filter)), file_(Widen(request.initialFileName)) {
    std::string extension = request.defaultExtension;
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);  // the system adds the dot
    extension_ = Widen(extension);
    if (file_.size() >= kPathBuffer) file_.clear();
    file_.resize(kPathBuffer, L'\0');

    parameters_.lStructSize = sizeof parameters_;
    parameters_.hwndOwner = request.owner ? WindowOf(*request.owner) : nullptr;
    parameters_.lpstrFilter = request.filters.empty() ? nullptr : filter_.c_str();
    parameters_.nFilterIndex = static_cast<DWORD>(request.selectedFilter + 1);
    parameters_.lpstrFile = file_.data();
    parameters_.nMaxFile = static_cast<DWORD>(file_.size());
    parameters_.lpstrDefExt = extension_.empty() ? nullptr : extension_.c_str();
    parameters_.Flags = request.flags | OFN_EXPLORER;
}

std::string FileDialogSetup::ChosenPath() const { return Narrow(file_.c_str()); }

namespace {

class SystemFileChooser final : public FileChooser {
public:
    std::optional<std::string> Choose(const FileDialogRequest& request) override {
        FileDialogSetup setup(request);
        OPENFILENAMEW& ofn = setup.Parameters();
        const BOOL chosen = request.open ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
        if (!chosen) return std::nullopt;  // cancelled, or the system could not show the dialog
        return setup.ChosenPath();
    }
};

}  // namespace
}  // namespace korvane::platform::win32

namespace korvane::platform::backend {

std::unique_ptr<FileChooser> MakeDesktopFileChooser() { return std::make_unique<win32::SystemFileChooser>(); }

}  // namespace korvane::platform::backend
