// The dialog's side of RunInBackground on Win32: the owner is disabled for the time of the work
// (so it takes no clicks, keys, drops or closing), shows the wait cursor and keeps painting, since
// its thread goes on dispatching messages until the work has returned.
#include "platform/win32/win32.h"

namespace korvane::platform::backend {
namespace {

class Win32TaskWatch : public TaskWatch {
public:
    explicit Win32TaskWatch(Dialog& owner)
        : window_(win32::WindowOf(owner)), done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (window_) wasEnabled_ = ::EnableWindow(window_, FALSE) == 0;
        previousCursor_ = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514) /* IDC_WAIT */));
    }

    ~Win32TaskWatch() override {
        if (window_ && wasEnabled_) ::EnableWindow(window_, TRUE);
        ::SetCursor(previousCursor_);
        if (done_) ::CloseHandle(done_);
    }

    void Finish() override {
        if (done_) ::SetEvent(done_);
    }

    void Run() override {
        for (;;) {
            const DWORD woke = ::MsgWaitForMultipleObjects(1, &done_, FALSE, INFINITE, QS_ALLINPUT);
            if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return;
            MSG message{};
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    // Kept for the loop that owns the thread once the work has returned.
                    ::PostQuitMessage(static_cast<int>(message.wParam));
                    ::WaitForSingleObject(done_, INFINITE);
                    return;
                }
                if (message.message == WM_SETCURSOR || message.message == WM_MOUSEMOVE)
                    ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
    }

private:
    HWND window_ = nullptr;
    HANDLE done_ = nullptr;
    bool wasEnabled_ = false;
    HCURSOR previousCursor_ = nullptr;
};

}  // namespace

std::unique_ptr<TaskWatch> WatchTask(Dialog& owner, const ProgressWindowText&, TaskProgress&) {
    return std::make_unique<Win32TaskWatch>(owner);
}

}  // namespace korvane::platform::backend
