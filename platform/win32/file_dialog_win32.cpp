// The system's open and save dialogs, and its message box.
#include <algorithm>

#include "platform/win32/text_win32.h"
#include "platform/win32/win32.h"

namespace korvane::platform::win32 {
namespace {

// A file name buffer far beyond the old 260 characters: long paths come back whole.
constexpr size_t kPathBuffer = 32768;

// "Description|*.a;*.b|Other|*.*||" as the system wants it: each '|' a NUL, ended by two NULs.
std::wstring SystemFilter(const std::string& filter) {
    std::wstring out = Widen(filter);
    std::replace(out.begin(), out.end(), L'|', L'\0');
    out.push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

class SystemFileChooser final : public FileChooser {
public:
    std::optional<std::string> Choose(const FileDialogRequest& request) override {
        const std::wstring filter = SystemFilter(request.filter);
        std::string extension = request.defaultExtension;
        if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);  // the system adds the dot
        const std::wstring defaultExtension = Widen(extension);
        std::wstring file = Widen(request.initialFileName);
        if (file.size() >= kPathBuffer) file.clear();
        file.resize(kPathBuffer, L'\0');

        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = request.owner ? WindowOf(*request.owner) : nullptr;
        ofn.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
        ofn.nFilterIndex = static_cast<DWORD>(request.selectedFilter + 1);
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
        ofn.Flags = request.flags | OFN_EXPLORER;
        const BOOL chosen = request.open ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
        if (!chosen) return std::nullopt;  // cancelled, or the system could not show the dialog
        return Narrow(file.c_str());
    }
};

class SystemMessageBox final : public MessageBoxHandler {
public:
    int Show(const MessageBoxRequest& request) override {
        HWND owner = request.owner ? WindowOf(*request.owner) : nullptr;
        const int answer = ::MessageBoxW(owner, Widen(request.text).c_str(), Widen(request.caption).c_str(), request.type);
        return answer != 0 ? answer : IDOK;
    }
};

}  // namespace
}  // namespace korvane::platform::win32

namespace korvane::platform::backend {

FileChooser& DesktopFileChooser() {
    static win32::SystemFileChooser chooser;
    return chooser;
}

MessageBoxHandler& DesktopMessageBox() {
    static win32::SystemMessageBox box;
    return box;
}

}  // namespace korvane::platform::backend
