// The system's own message box on Win32.
// Implements: MessageBoxW owned by the dialog's window, the request's texts in UTF-16.
// Leaves to the system: drawing the box, its sound, making it modal.
// Leaves to the shared layer (platform/message_box.cpp): the handler a test sets in place of
//   this one.
#include "platform/win32/text_win32.h"
#include "platform/win32/win32.h"

namespace korvane::platform::win32 {
namespace {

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

std::unique_ptr<MessageBoxHandler> MakeDesktopMessageBox() { return std::make_unique<win32::SystemMessageBox>(); }

}  // namespace korvane::platform::backend
