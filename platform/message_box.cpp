// Message boxes, the same on every backend: a handler set by a test, else the desktop's own
// (backend::MakeDesktopMessageBox).
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/message_box.h"

namespace korvane::platform {
namespace {

MessageBoxHandler* g_messageBoxHandler = nullptr;

}  // namespace

MessageBoxHandler* SetMessageBoxHandler(MessageBoxHandler* handler) {
    return std::exchange(g_messageBoxHandler, handler);
}

int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption, unsigned type) {
    MessageBoxRequest request{owner, std::string(text), std::string(caption), type};
    MessageBoxHandler& handler =
        g_messageBoxHandler ? *g_messageBoxHandler : backend::Desktop(backend::MakeDesktopMessageBox);
    return handler.Show(request);
}

}  // namespace korvane::platform
