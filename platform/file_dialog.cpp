// The file dialogs, the same on every backend: a chooser set by a test, else the desktop's own
// (backend::MakeDesktopFileChooser).
#include <optional>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/file_dialog.h"

namespace korvane::platform {
namespace {

FileChooser* g_chooser = nullptr;

}  // namespace

FileChooser* SetFileChooser(FileChooser* chooser) {
    return std::exchange(g_chooser, chooser);
}

int FileDialog::DoModal() {
    FileChooser& chooser = g_chooser ? *g_chooser : backend::Desktop(backend::MakeDesktopFileChooser);
    std::optional<std::string> chosen = chooser.Choose(request_);
    if (!chosen) return IDCANCEL;
    path_ = std::move(*chosen);
    return IDOK;
}

}  // namespace korvane::platform
